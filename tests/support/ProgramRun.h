// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QProcess;

// What a program run to its end gave: its exit code (-1 when it did not end normally) and its
// output, as text.
struct Result
{
    int code = -1;
    QString out;
    bool echoOn = true; // on a terminal: whether it echoes again once the program ended
    QString err;
};

// Runs a program to its end with the arguments given, the input written to its standard input,
// and the process set up first when asked (environment, channels).
Result run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
           const std::function<void(QProcess &)> &setUp = {});

// Runs a program on a terminal of its own (a pseudo-terminal, its controlling one), without a
// session bus: once `prompt` shows, `answer` and Enter are typed. `out` is all the terminal
// showed. A program still running after a minute is killed.
Result runOnTerminal(const QString &program, const QStringList &arguments, const QByteArray &prompt,
                     const QByteArray &answer);
