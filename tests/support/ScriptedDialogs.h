// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../../window/Dialogs.h"

#include <QList>
#include <QStringList>

// The dialog interface as the tests drive it: each test lists the boxes it expects, in order,
// with the answer to give. A box that was not expected, or that differs in text, style or
// title, is recorded as a problem and answered with the box's harmless default.
class ScriptedDialogs : public Dialogs
{
public:
    // A message box; title std::nullopt means "no title given".
    void expectBox(const QString &text, int style, const std::optional<QString> &title,
                   short answer = Ok);
    // A message box whose text begins with the given text.
    void expectBoxStartingWith(const QString &text, int style, const std::optional<QString> &title,
                               short answer = Ok);
    void expectInput(const QString &prompt, const QString &title, const QString &answer);

    short MsgBox(const QString &prompt, int style,
                 const std::optional<QString> &title = std::nullopt) override;
    QString InputBox(const QString &prompt, const QString &title,
                     NameSuggestions *suggestions = nullptr) override;

    // Every expected box was shown and nothing else. Clears the script for the next step.
    bool allAnswered();
    QString problems() const { return problems_.join(QLatin1Char('\n')); }
    int shown() const { return shown_; }

private:
    struct Expected
    {
        bool input;
        QString text;
        int style;
        std::optional<QString> title;
        short answer;
        QString typed;
        bool prefix = false;
    };
    QList<Expected> script_;
    QStringList problems_;
    int shown_ = 0;
};

// Fails the test when a box was missing or unexpected.
#define VERIFY_BOXES(dialogs) QVERIFY2((dialogs).allAnswered(), qPrintable((dialogs).problems()))
