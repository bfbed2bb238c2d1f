// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Where the password for a server comes from, asked only when the server answers 401: a file
// only its owner can read, else the desktop's secret store (libsecret) when one is running,
// else the terminal, without echo. Never the command line, the book or a log.
class PasswordSources
{
public:
    explicit PasswordSources(QString passwordFile) : passwordFile_(std::move(passwordFile)) {}

    // Throws SyncError when the file cannot serve (readable by others, not there).
    std::optional<QString> passwordFor(const QUrl &server, const QString &user) const;

    // The first line of a file that only its owner, the user running us, can read.
    static QString fromFile(const QString &path);
    static std::optional<QString> fromSecretService(const QUrl &server, const QString &user);
    static std::optional<QString> fromTerminal(const QUrl &server, const QString &user);

private:
    QString passwordFile_;
};
