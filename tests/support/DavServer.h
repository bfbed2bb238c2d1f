// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A CardDAV server from Debian, started on 127.0.0.1 with a free port and a temporary folder,
// with one empty address book; ended by its pid when the object goes.
class DavServer
{
public:
    enum class Kind { Radicale, Xandikos };

    // With a password, Radicale asks for user "test" and password "segreto" (htpasswd); without,
    // it takes any password for user "test". Xandikos asks none.
    explicit DavServer(Kind kind, bool withPassword = false);
    ~DavServer();
    DavServer(const DavServer &) = delete;
    DavServer &operator=(const DavServer &) = delete;

    // Whether it answers; why not in error().
    bool started() const { return started_; }
    const QString &error() const { return error_; }

    QString rootUrl() const;
    QString collectionUrl() const;
    // The folder on disk holding the address book's cards.
    QString collectionFolder() const;
    quint16 port() const { return port_; }

    static quint16 freePort();

private:
    Kind kind_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    bool started_ = false;
    QString error_;
};
