// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Where the password for a server comes from, asked only when the server answers 401: a file
// only its owner can read, else the desktop's secret store (libsecret) when one is running,
// else the terminal, without echo (also when the secret store has it behind a locked keyring that
// cannot be unlocked here). Never the command line, the book or a log.
class PasswordSources
{
public:
    explicit PasswordSources(QString passwordFile) : passwordFile_(std::move(passwordFile)) {}

    // Throws SyncError when the file cannot serve (readable by others, not there).
    std::optional<QString> passwordFor(const QUrl &server, const QString &user) const;

    // The first line of a file that only its owner, the user running us, can read.
    static QString fromFile(const QString &path);
    // What the desktop's secret store gives: the password, or none, and whether one is there
    // behind a keyring that stays locked.
    struct Stored
    {
        std::optional<QString> password;
        bool locked = false;
    };
    static Stored fromSecretService(const QUrl &server, const QString &user);
    static std::optional<QString> fromTerminal(const QUrl &server, const QString &user);

private:
    QString passwordFile_;
};
