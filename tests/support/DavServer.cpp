// SPDX-License-Identifier: GPL-3.0-or-later
#include "DavServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// Listening on port 0 lets the system pick a free local port; the probe closes when it goes out of
// scope, so the number it returns is free again for the server to bind.
quint16 DavServer::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

DavServer::DavServer(Kind kind, bool withPassword) : kind_(kind), port_(freePort())
{
    // Both servers keep their storage under this "data" folder inside the temporary folder, so it
    // goes away with the object.
    const QString data = dir_.filePath(QStringLiteral("data"));
    QStringList arguments;
    QString program;
    if (kind == Kind::Radicale) {
        // Radicale's collection folder is made before the server starts, and the properties file
        // written beside it marks it as an address book named "Contatti".
        QDir().mkpath(collectionFolder());
        QFile props(collectionFolder() + QStringLiteral("/.Radicale.props"));
        props.open(QIODevice::WriteOnly);
        props.write(R"({"tag": "VADDRESSBOOK", "D:displayname": "Contatti"})");
        props.close();
        program = QStringLiteral("/usr/bin/radicale");
        arguments = {QStringLiteral("--server-hosts"),
                     QStringLiteral("127.0.0.1:%1").arg(port_),
                     QStringLiteral("--storage-filesystem-folder"),
                     data,
                     QStringLiteral("--rights-type"),
                     QStringLiteral("owner_only")};
        if (withPassword) {
            // The users file holds one plain-text line, user "test" and password "segreto",
            // matching the "plain" encryption passed to Radicale below.
            QFile users(dir_.filePath(QStringLiteral("users")));
            users.open(QIODevice::WriteOnly);
            users.write("test:segreto\n");
            users.close();
            arguments << QStringLiteral("--auth-type") << QStringLiteral("htpasswd")
                      << QStringLiteral("--auth-htpasswd-filename") << users.fileName()
                      << QStringLiteral("--auth-htpasswd-encryption") << QStringLiteral("plain");
        } else {
            arguments << QStringLiteral("--auth-type") << QStringLiteral("none");
        }
    } else {
        program = QStringLiteral("/usr/bin/xandikos");
        arguments = {
            QStringLiteral("--defaults"), QStringLiteral("-d"),        data,
            QStringLiteral("-l"),         QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
            QString::number(port_)};
    }
    // Merging standard error into standard output lets the one readAll below return everything the
    // server printed, including why it failed.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, arguments);
    if (!process_.waitForStarted()) {
        error_ = program + QStringLiteral(" non parte: ") + process_.errorString();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A running process is not yet a listening one, so this retries a connection every quarter
    // second or so (200 ms wait plus 50 ms sleep) for up to 15 seconds; it gives up early if the
    // server exits.
    while (clock.elapsed() < 15000 && process_.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        if (socket.waitForConnected(200)) {
            started_ = true;
            return;
        }
        QThread::msleep(50);
    }
    // Reached on timeout or when the server quit; error_ then carries the server's own output.
    error_ = program + QStringLiteral(" non risponde: ") + QString::fromUtf8(process_.readAll());
}

DavServer::~DavServer()
{
    // Waiting for the killed process before the members are destroyed means the server no longer
    // uses its folder when dir_ removes it.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill(); // SIGKILL to its own pid
        process_.waitForFinished();
    }
}

QString DavServer::rootUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port_);
}

QString DavServer::collectionUrl() const
{
    // Each URL path mirrors the folder that collectionFolder returns under "data": test/contacts
    // for Radicale, user/contacts/addressbook for Xandikos.
    return rootUrl() + (kind_ == Kind::Radicale ? QStringLiteral("test/contacts/")
                                                : QStringLiteral("user/contacts/addressbook/"));
}

QString DavServer::collectionFolder() const
{
    return dir_.filePath(kind_ == Kind::Radicale
                             ? QStringLiteral("data/collection-root/test/contacts")
                             : QStringLiteral("data/user/contacts/addressbook"));
}
