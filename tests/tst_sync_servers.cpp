// SPDX-License-Identifier: GPL-3.0-or-later
// Sync against real CardDAV servers from Debian (Radicale, Xandikos) started on 127.0.0.1, with
// vdirsyncer as a second client, a proxy that injects faults between us and the server, a
// password asked on 401, and a sync killed half-way.
#include "../store/Database.h"
#include "../sync/CardDavClient.h"
#include "../sync/CardFields.h"
#include "../sync/SyncJob.h"
#include "support/DavServer.h"
#include "support/ProgramRun.h"
#include "support/TempAgenda.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <unistd.h>

namespace {

using Rows = QList<QStringList>;

// Takes the rows by value and sorts them lexicographically, so two sets of contacts compare equal
// whatever order the folder listing or the table gives them in.
Rows sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The contacts of every card in a folder (the server's own or a vdir), by the fields the book
// reads from them.
Rows cardsIn(const QString &folder)
{
    Rows rows;
    // Only regular files ending in .vcf are read; a card that CardFields::fromCard cannot turn
    // into fields adds no row, so an unreadable card shows up as a missing contact in the
    // comparison, not as an error.
    for (const QFileInfo &file : QDir(folder).entryInfoList({"*.vcf"}, QDir::Files)) {
        QFile card(file.filePath());
        card.open(QIODevice::ReadOnly);
        const std::optional<CardFields> fields =
            CardFields::fromCard(card.readAll(), nullptr, nullptr);
        if (fields)
            rows << QStringList(fields->values.begin(), fields->values.end());
    }
    // Sorted like the expected rows so QCOMPARE checks the same contacts, not the same order.
    return sorted(rows);
}

// Whether one card in the server's folder holds every one of these texts.
bool someCardHolds(const QString &folder, const QByteArrayList &texts)
{
    // Matching is on raw bytes and all texts must be in the same card: {"055 7", "TEL:055 8"}
    // passes only if one file holds both. With no cards it is false; with an empty list any one
    // card makes it true.
    for (const QFileInfo &each : QDir(folder).entryInfoList({"*.vcf"}, QDir::Files)) {
        QFile card(each.filePath());
        card.open(QIODevice::ReadOnly);
        const QByteArray text = card.readAll();
        if (std::all_of(texts.cbegin(), texts.cend(),
                        [&text](const QByteArray &wanted) { return text.contains(wanted); }))
            return true;
    }
    return false;
}

// The file is written with a trailing newline and truncated first, at the same name in the folder,
// so a second call replaces the first password. Any mode other than 0600 gives group and others
// read access as well, which is what the shared-file case needs.
QString passwordFile(const QTemporaryDir &dir, const QByteArray &password, int mode = 0600)
{
    const QString path = dir.filePath(QStringLiteral("password"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(password + '\n');
    file.close();
    QFile::setPermissions(path, mode == 0600 ? (QFile::ReadOwner | QFile::WriteOwner)
                                             : (QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
    return path;
}

// Always user "test"; the summary and the exit code come back in the Result for the caller to
// check.
Result syncTool(const QString &book, const QString &url, const QString &password)
{
    return run(QStringLiteral(AGENDA_TOOL),
               {"sync", "--db", book, "--url", url, "--user", "test", "--password-file", password});
}

// One request to the server on a connection of its own, waited for: the answer's body.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    // Reading stops when the server closes the connection or 5 s pass with no data, so the request
    // should carry "Connection: close" or each call waits out the timeout.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(5000);
    socket.write(request);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    // Skips the status line and headers: everything after the first blank line is the body.
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// Between the sync and the server: passes requests on one connection each, and does to one
// PUT what a faulty network or server does; or has another client change a card just before
// our DELETE of it reaches the server.
class FaultProxy : public QObject
{
public:
    // Drop, ServerError, Full and Stale are answered by the proxy itself and never reach the
    // server; NoEtag and Rewrite change what passes through; Delay holds the answer back;
    // ChangedBeforeDelete acts on DELETE, not PUT.
    enum class Fault {
        None,
        Drop,
        ServerError,
        Full,
        Stale,
        NoEtag,
        Rewrite,
        Delay,
        ChangedBeforeDelete
    };

    explicit FaultProxy(quint16 upstream) : upstream_(upstream)
    {
        // Port 0 lets the system choose a free port; url() reads it back. Each accepted socket has
        // its readyRead routed to read().
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = server_.nextPendingConnection())
                connect(client, &QTcpSocket::readyRead, this, [this, client] { read(client); });
        });
    }
    // The fault, done to the PUT of this number from now; None passes everything.
    void arm(Fault fault, int atPut)
    {
        // Resetting the count makes atPut count from this call, and it is 1-based because puts_
        // grows before the comparison: arm(Drop, 2) lets the next PUT through and drops the one
        // after.
        fault_ = fault;
        atPut_ = atPut;
        puts_ = 0;
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

private:
    // A request can arrive in several pieces; the bytes are kept per socket in pending_ until the
    // headers and the whole body named by Content-Length are there.
    void read(QTcpSocket *client)
    {
        QByteArray &request = pending_[client];
        request += client->readAll();
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        QByteArray head = request.left(end);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            // 15 is the length of "content-length:", so mid(15) is the number after the colon; a
            // request without the header is taken to have no body.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // Body still incomplete: wait for the next readyRead with the bytes kept.
        if (request.size() < end + 4 + length)
            return;
        QByteArray body = request.mid(end + 4, length);
        // The request is complete, so its buffer goes; a later request on the same socket would
        // start fresh.
        pending_.remove(client);
        // Done synchronously before the DELETE is forwarded, so the server already holds the other
        // client's version when our DELETE arrives. The path is the second word of the request
        // line.
        if (head.startsWith("DELETE ") && fault_ == Fault::ChangedBeforeDelete)
            changeCard(head.split(' ').value(1));
        const bool put = head.startsWith("PUT ");
        // A 412 comes once; the network and the server, once failing, stay so.
        puts_ += put ? 1 : 0;
        // Only PUTs can be hit. Stale applies to exactly PUT number atPut; the others apply to
        // that PUT and every later one. With arm(ServerError, 2), PUTs 2, 3, 4… all get 500; with
        // arm(Stale, 2), only PUT 2 gets 412.
        const Fault fault = put && (puts_ == atPut_ || (puts_ > atPut_ && fault_ != Fault::Stale))
                                ? fault_
                                : Fault::None;
        // Rewritten cards keep their ETag hidden, as RFC 6352 asks of such servers.
        const bool rewrite = put && fault_ == Fault::Rewrite && puts_ >= atPut_;
        // These two look at the count alone, so from PUT atPut onward every PUT forwarded is
        // changed, not just the one chosen above.
        const bool hideEtag = put && (fault_ == Fault::NoEtag || rewrite) && puts_ >= atPut_;
        // Drop closes the connection with no answer at all; the other three answer at once with an
        // empty body and close, leaving the server untouched.
        switch (fault) {
        case Fault::Drop:
            client->abort();
            return;
        case Fault::ServerError:
            answer(client, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n");
            return;
        case Fault::Full:
            answer(client, "HTTP/1.1 507 Insufficient Storage\r\nContent-Length: 0\r\n");
            return;
        case Fault::Stale:
            answer(client, "HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n");
            return;
        default:
            break;
        }
        if (rewrite)
            body.replace("END:VCARD", "NOTE:riscritta dal server\r\nEND:VCARD");
        QByteArrayList lines;
        // Content-Length is left out because the body may have grown, Host because the request now
        // goes to the server's port, and Connection so that a close can be forced below.
        for (QByteArray line : head.split('\n')) {
            line = line.trimmed();
            const QByteArray lower = line.toLower();
            if (lower.startsWith("content-length:") || lower.startsWith("connection:") ||
                lower.startsWith("host:"))
                continue;
            lines << line;
        }
        // "Connection: close" makes the server end the connection after its answer, which is how
        // the disconnected handler knows the response is complete.
        lines << "Host: 127.0.0.1:" + QByteArray::number(upstream_) << "Connection: close"
              << "Content-Length: " + QByteArray::number(body.size());
        // Parented to the client socket, so it goes when the client does; the response buffer
        // lives on the heap until the disconnected handler deletes it.
        auto *upstream = new QTcpSocket(client);
        auto *response = new QByteArray;
        connect(upstream, &QTcpSocket::readyRead, this,
                [upstream, response] { *response += upstream->readAll(); });
        connect(upstream, &QTcpSocket::disconnected, this,
                [this, client, upstream, response, hideEtag, fault] {
                    *response += upstream->readAll();
                    // mid(headEnd) keeps the blank line and the body, so joining the kept header
                    // lines before it rebuilds a whole response.
                    const qsizetype headEnd = response->indexOf("\r\n\r\n");
                    QByteArrayList out;
                    for (const QByteArray &line : response->left(headEnd).split('\n')) {
                        const QByteArray lower = line.trimmed().toLower();
                        // Connection and Keep-Alive from the server are dropped and a close is
                        // added, so the client never reuses a connection the proxy serves once.
                        if ((hideEtag && lower.startsWith("etag:")) ||
                            lower.startsWith("connection:") || lower.startsWith("keep-alive:"))
                            continue;
                        out << line.trimmed();
                    }
                    out << "Connection: close";
                    const QByteArray whole = out.join("\r\n") + response->mid(headEnd);
                    delete response;
                    const auto send = [client, whole] {
                        client->write(whole);
                        client->disconnectFromHost();
                    };
                    // The 3000 ms hold is longer than the 1000 ms transfer timeout the faults test
                    // sets, so the client gives up before the answer comes; with client as context
                    // the timer is dropped if the socket is destroyed first.
                    if (fault == Fault::Delay)
                        QTimer::singleShot(3000, client, send);
                    else
                        send();
                });
        // The write happens before the connection is up; QTcpSocket keeps the bytes and sends them
        // once connected.
        upstream->connectToHost(QHostAddress::LocalHost, upstream_);
        upstream->write(lines.join("\r\n") + "\r\n\r\n" + body);
    }

    // Another client's edit: the phone changed and a note added, with no precondition.
    void changeCard(const QByteArray &path)
    {
        // Both requests ask for a close, so exchange() returns as soon as the server has answered.
        const QByteArray host =
            "Host: 127.0.0.1:" + QByteArray::number(upstream_) + "\r\nConnection: close\r\n";
        // The PUT below carries no If-Match, so the server takes it whatever version it holds and
        // gives the card a new ETag; our DELETE then names an ETag that no longer matches.
        QString text =
            QString::fromUtf8(exchange(upstream_, "GET " + path + " HTTP/1.1\r\n" + host + "\r\n"));
        // The pattern starts at the line break and stops at the next carriage return, so every TEL
        // line, parameters included, becomes "TEL:333 0".
        text.replace(QRegularExpression(QStringLiteral("\r\nTEL[^\r]*")),
                     QStringLiteral("\r\nTEL:333 0"));
        text.replace(QStringLiteral("END:VCARD"),
                     QStringLiteral("NOTE:cambiata sul server\r\nEND:VCARD"));
        const QByteArray card = text.toUtf8();
        exchange(upstream_, "PUT " + path + " HTTP/1.1\r\n" + host +
                                "Content-Type: text/vcard\r\nContent-Length: " +
                                QByteArray::number(card.size()) + "\r\n\r\n" + card);
    }

    void answer(QTcpSocket *client, const QByteArray &head)
    {
        // The head passed in must already end each header with CRLF; this adds the last header and
        // the blank line that ends the headers.
        client->write(head + "Connection: close\r\n\r\n");
        client->disconnectFromHost();
    }

    QTcpServer server_;
    quint16 upstream_;
    Fault fault_ = Fault::None;
    int atPut_ = 0;
    int puts_ = 0;
    // Only sockets with an incomplete request have an entry; read() removes it once the request is
    // whole.
    QHash<QTcpSocket *, QByteArray> pending_;
};

// One sync in this process, through the proxy or straight to the server.
SyncJob::Counts syncHere(const QString &book, const QString &url, QStringList *attention = nullptr)
{
    Database db(book);
    CardDavClient client(QUrl(url), QStringLiteral("test"),
                         [](const QUrl &, const QString &) { return QStringLiteral("x"); });
    QStringList several;
    // The collection is found from the given URL; the list filled alongside is not used here. A
    // failing sync leaves run() by an exception, which callers such as faults() catch as
    // SyncError.
    const QUrl collection = client.discover(several);
    SyncJob job(db, client, collection.toString());
    job.run();
    if (attention)
        *attention = job.attention();
    return job.counts();
}

// True only when all five counters are zero; used to check that a sync has settled.
bool nothingDone(const SyncJob::Counts &counts)
{
    return counts.uploaded + counts.downloaded + counts.merged + counts.deletedHere +
               counts.deletedThere ==
           0;
}

} // namespace

// Needed so QTest::addColumn and QFETCH can carry these enum types in data rows.
Q_DECLARE_METATYPE(DavServer::Kind)
Q_DECLARE_METATYPE(FaultProxy::Fault)

namespace {

// A row for each server, in a column "kind".
void eachServer()
{
    // Shared by the data functions whose rows vary only by server.
    QTest::addColumn<DavServer::Kind>("kind");
    QTest::newRow("Radicale") << DavServer::Kind::Radicale;
    QTest::newRow("Xandikos") << DavServer::Kind::Xandikos;
}

} // namespace

// A script for `sh -c` run in a session bus of its own: GNOME's keyring, unlocked, holding the
// password (from $AGENDA_PASSWORD) as a user stores it with secret-tool, then locked when asked;
// then the command given, and the keyring ended by its pid.
QString keyringScript(bool locked)
{
    // The daemon unlocks with the word piped to its stdin and runs in the background; the loop
    // waits up to 100 × 0.1 s = 10 s for the secrets service name to appear on the bus before
    // storing the password from $AGENDA_PASSWORD under the attributes user, server and protocol.
    QString script = QStringLiteral(R"(
printf chiave | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
for i in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true && break
    sleep 0.1
done
printf %s "$AGENDA_PASSWORD" |
    secret-tool store --label=Agenda user test server 127.0.0.1 protocol http
)");
    // The login collection is locked over D-Bus and then read back; if its Locked property is not
    // true the script kills the keyring and exits with 3, so the test cannot pass with an unlocked
    // keyring.
    if (locked)
        script += QStringLiteral(R"(
login=/org/freedesktop/secrets/collection/login
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.Lock "[objectpath '$login']" >/dev/null
gdbus call --session --dest org.freedesktop.secrets --object-path $login \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked |
    grep -q true || { echo "portachiavi non bloccato"; kill $keyring; wait $keyring; exit 3; }
)");
    // "$@" is the tool and its arguments (the caller passes "sh" as $0 before them); the script
    // exits with the tool's code, not with the keyring's, so the test sees the sync's own result.
    return script + QStringLiteral(R"(
"$@"
code=$?
kill $keyring
wait $keyring
exit $code
)");
}

// Where agenda-tool finds the password the server asks for.
enum class PasswordFrom {
    // Each value selects one branch of password(); SharedFile differs from File only in the file's
    // mode.
    File,
    SharedFile,
    SecretStore,
    LockedSecretStore,
    LockedSecretStoreThenTerminal,
    Terminal,
    Nowhere
};
Q_DECLARE_METATYPE(PasswordFrom)

class TestSyncServers : public QObject
{
    Q_OBJECT

private slots:
    void bothWays_data();
    void bothWays();
    void twoClients_data();
    void twoClients();
    void faults_data();
    void faults();
    void deletedHereChangedThere_data();
    void deletedHereChangedThere();
    void password_data();
    void password();
    void killedMidSync();
    void settingsFile();
    void passwordOnlyToThisMachine_data();
    void passwordOnlyToThisMachine();
};

// Each server is tried with the collection's own URL and with its root URL, from which the client
// has to discover the collection.
void TestSyncServers::bothWays_data()
{
    QTest::addColumn<DavServer::Kind>("kind");
    QTest::addColumn<bool>("fromRoot"); // the address book found from the server's root
    QTest::newRow("Radicale") << DavServer::Kind::Radicale << false;
    QTest::newRow("Radicale, discovered") << DavServer::Kind::Radicale << true;
    QTest::newRow("Xandikos") << DavServer::Kind::Xandikos << false;
    QTest::newRow("Xandikos, discovered") << DavServer::Kind::Xandikos << true;
}

void TestSyncServers::bothWays()
{
    QFETCH(DavServer::Kind, kind);
    QFETCH(bool, fromRoot);
    DavServer server(kind);
    QVERIFY2(server.started(), qPrintable(server.error()));
    QTemporaryDir dir;
    const QString password = passwordFile(dir, "x");
    const QString url = fromRoot ? server.rootUrl() : server.collectionUrl();
    // Rows read back have four columns, as the comparisons below show, even where fewer were given
    // here.
    TempAgenda book({{"Anna", "Via Roma 1", "055 1", "anna@a.it"}, {"Bruno", "", "055 2"}});
    Result sync = syncTool(book.path(), url, password);
    QCOMPARE(sync.code, 0);
    // The first sync of a new book must upload both contacts and leave the server's folder with
    // exactly the book's rows.
    QVERIFY2(sync.out.contains("inviati 2"), qPrintable(sync.out));
    QCOMPARE(cardsIn(server.collectionFolder()), sorted(book.rows()));

    // A second book syncs with the same collection: it gets both, and its change comes back.
    TempAgenda other;
    QCOMPARE(syncTool(other.path(), url, password).code, 0);
    QCOMPARE(sorted(other.rows()), sorted(book.rows()));
    // One change and one deletion on the second book; after it syncs and the first book syncs
    // again, the first book must hold only Bruno with the new phone.
    other.exec("UPDATE Rubrica SET Telefono = '055 9' WHERE Nome = 'Bruno'");
    other.exec("DELETE FROM Rubrica WHERE Nome = 'Anna'");
    QCOMPARE(syncTool(other.path(), url, password).code, 0);
    sync = syncTool(book.path(), url, password);
    QCOMPARE(sync.code, 0);
    QCOMPARE(book.rows(), (Rows{{"Bruno", "", "055 9", ""}}));
    // Settled.
    sync = syncTool(book.path(), url, password);
    QVERIFY2(sync.out.contains("inviati 0, ricevuti 0, uniti 0, eliminati qui 0, eliminati sul "
                               "server 0"),
             qPrintable(sync.out));

    // One field changed to two values: the server's stays, ours goes on the card, and the
    // contact is named (exit 1).
    other.exec("UPDATE Rubrica SET Telefono = '055 7' WHERE Nome = 'Bruno'");
    // Both books change Bruno's phone: "055 7" reaches the server first, so the later sync with
    // "055 8" exits with 1, keeps the server's value in the book and leaves its own on the same
    // card as a second TEL, as someCardHolds checks.
    book.exec("UPDATE Rubrica SET Telefono = '055 8' WHERE Nome = 'Bruno'");
    QCOMPARE(syncTool(other.path(), url, password).code, 0);
    sync = syncTool(book.path(), url, password);
    QCOMPARE(sync.code, 1);
    QVERIFY2(sync.out.contains("Bruno: Telefono") && sync.out.contains("055 8"),
             qPrintable(sync.out));
    QCOMPARE(book.rows(), (Rows{{"Bruno", "", "055 7", ""}}));
    QCOMPARE(syncTool(other.path(), url, password).code, 0);
    QCOMPARE(other.rows(), book.rows());
    QVERIFY(someCardHolds(server.collectionFolder(), {"055 7", "TEL:055 8"}));
}

void TestSyncServers::twoClients_data()
{
    eachServer();
}

void TestSyncServers::twoClients()
{
    QFETCH(DavServer::Kind, kind);
    DavServer server(kind);
    QVERIFY2(server.started(), qPrintable(server.error()));
    QTemporaryDir dir;
    const QString password = passwordFile(dir, "x");
    const QString vdir = dir.filePath(QStringLiteral("vdir"));
    QDir().mkpath(vdir);
    const QString config = dir.filePath(QStringLiteral("config"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("[general]\nstatus_path = \"%1/status/\"\n\n"
                              "[pair rubrica]\na = \"locale\"\nb = \"server\"\ncollections = null\n"
                              "conflict_resolution = \"b wins\"\n\n"
                              "[storage locale]\ntype = \"filesystem\"\npath = \"%2\"\n"
                              "fileext = \".vcf\"\n\n"
                              "[storage server]\ntype = \"carddav\"\nurl = \"%3\"\n"
                              "username = \"test\"\npassword = \"x\"\n")
                   .arg(dir.path(), vdir, server.collectionUrl())
                   .toUtf8());
    file.close();
    // discover runs once before any sync; the input answers its questions with yes.
    run(QStringLiteral("vdirsyncer"), {"-c", config, "discover"}, "y\ny\n");
    // Success gives an empty string, so QCOMPARE against QString() prints vdirsyncer's output and
    // errors when it fails.
    const auto vdirsyncer = [&] {
        const Result result = run(QStringLiteral("vdirsyncer"), {"-c", config, "sync"});
        return result.code == 0 ? QString() : result.out + result.err;
    };

    TempAgenda book({{"Anna", "Via Roma 1", "055 1"}, {"Bruno", "", "055 2"}});
    QCOMPARE(syncTool(book.path(), server.collectionUrl(), password).code, 0);
    QCOMPARE(vdirsyncer(), QString());
    QCOMPARE(cardsIn(vdir), sorted(book.rows()));

    // Both sides change: vdirsyncer's side edits Anna's phone and adds Carla; ours edits Anna's
    // address, Bruno's phone and adds Dario.
    for (const QFileInfo &each : QDir(vdir).entryInfoList({"*.vcf"}, QDir::Files)) {
        QFile card(each.filePath());
        card.open(QIODevice::ReadOnly);
        QByteArray text = card.readAll();
        card.close();
        if (!text.contains("FN:Anna"))
            continue;
        text.replace("TEL:055 1", "TEL;TYPE=CELL:333 1");
        card.open(QIODevice::WriteOnly | QIODevice::Truncate);
        card.write(text);
    }
    // Carla carries a NOTE, which the book cannot store; it must still be on the server after our
    // sync.
    QFile carla(vdir + QStringLiteral("/carla.vcf"));
    carla.open(QIODevice::WriteOnly);
    carla.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:carla\r\nFN:Carla\r\nN:;Carla;;;\r\n"
                "TEL:333 3\r\nNOTE:dal telefono\r\nEND:VCARD\r\n");
    carla.close();
    book.exec("UPDATE Rubrica SET Indirizzo = 'Via Po 3' WHERE Nome = 'Anna'");
    book.exec("UPDATE Rubrica SET Telefono = '055 9' WHERE Nome = 'Bruno'");
    book.add({"Dario", "", "055 4"});

    // Order matters: vdirsyncer pushes its edits first, then our sync merges Anna's new phone from
    // there with her new address from here, since they are different fields, and vdirsyncer then
    // pulls our changes back.
    QCOMPARE(vdirsyncer(), QString());
    QCOMPARE(syncTool(book.path(), server.collectionUrl(), password).code, 0);
    QCOMPARE(vdirsyncer(), QString());
    const Rows expected = {{"Anna", "Via Po 3", "333 1", ""},
                           {"Bruno", "", "055 9", ""},
                           {"Carla", "", "333 3", ""},
                           {"Dario", "", "055 4", ""}};
    QCOMPARE(sorted(book.rows()), expected);
    QCOMPARE(cardsIn(vdir), expected);
    QCOMPARE(cardsIn(server.collectionFolder()), expected);
    // What our book has no field for stays on the card.
    bool noteKept = false;
    // No QDir::Files filter here, unlike cardsIn; the .vcf pattern alone picks the cards.
    for (const QFileInfo &each : QDir(server.collectionFolder()).entryInfoList({"*.vcf"})) {
        QFile card(each.filePath());
        card.open(QIODevice::ReadOnly);
        const QByteArray text = card.readAll();
        noteKept |= text.contains("NOTE:dal telefono");
        // The server's card for Anna must keep the CELL parameter, so our update rewrote only the
        // fields it knows.
        if (text.contains("FN:Anna"))
            QVERIFY2(text.contains("TEL;TYPE=CELL:333 1"), text.constData());
    }
    QVERIFY(noteKept);
}

void TestSyncServers::faults_data()
{
    // firstRunFails is true where the first sync must throw; for 412, a missing ETag and a
    // rewritten card the run has to cope without failing.
    QTest::addColumn<FaultProxy::Fault>("fault");
    QTest::addColumn<bool>("firstRunFails");
    QTest::newRow("connection dropped") << FaultProxy::Fault::Drop << true;
    QTest::newRow("500") << FaultProxy::Fault::ServerError << true;
    QTest::newRow("server full") << FaultProxy::Fault::Full << true;
    QTest::newRow("412 on a stale ETag") << FaultProxy::Fault::Stale << false;
    QTest::newRow("no ETag on PUT") << FaultProxy::Fault::NoEtag << false;
    QTest::newRow("cards rewritten by the server") << FaultProxy::Fault::Rewrite << false;
    QTest::newRow("no answer in time") << FaultProxy::Fault::Delay << true;
}

void TestSyncServers::faults()
{
    QFETCH(FaultProxy::Fault, fault);
    QFETCH(bool, firstRunFails);
    DavServer server(DavServer::Kind::Radicale);
    QVERIFY2(server.started(), qPrintable(server.error()));
    // A process-wide setting: kept at 1 s so the 3 s Delay exceeds it, and set back to 30 s before
    // the recovery run.
    CardDavClient::setTransferTimeout(1000);
    FaultProxy proxy(server.port());
    const QString url = proxy.url(QStringLiteral("/test/contacts/"));
    // Five contacts are uploaded, then every phone gets a '0' appended ("3" becomes "30") and two
    // are added, so the armed run has seven PUTs to make.
    TempAgenda book;
    for (int i = 0; i < 5; ++i)
        book.add({QStringLiteral("Nome %1").arg(i), {}, QString::number(i)});
    syncHere(book.path(), url);
    book.exec("UPDATE Rubrica SET Telefono = Telefono || '0'");
    book.add({"Nuovo 1", "", "71"});
    book.add({"Nuovo 2", "", "72"});

    // Armed at 2: the first PUT of the run reaches the server and the fault starts with the
    // second, so the run stops with work half done.
    proxy.arm(fault, 2);
    QString error;
    try {
        syncHere(book.path(), url);
    } catch (const SyncError &failure) {
        error = failure.message();
    }
    // The error must be present exactly when the row expects the first run to fail.
    QVERIFY2(error.isEmpty() != firstRunFails, qPrintable(error));
    QVERIFY2(!error.contains("sincronizzata con"), qPrintable(error));
    CardDavClient::setTransferTimeout(30000);
    proxy.arm(FaultProxy::Fault::None, 0);
    // Whatever happened, the next run ends it, with every change once on both sides, and the
    // one after has nothing to do.
    QStringList attention;
    // The recovery run must need no attention, give seven contacts in the book and the same seven
    // on the server, with "Nome 3" carrying the appended '0'.
    syncHere(book.path(), url, &attention);
    QCOMPARE(attention, QStringList());
    QCOMPARE(book.rows().size(), 7);
    QCOMPARE(cardsIn(server.collectionFolder()), sorted(book.rows()));
    QVERIFY(sorted(book.rows()).contains(QStringList{"Nome 3", "", "30", ""}));
    syncHere(book.path(), url);
    // One more sync after the recovery, then a run that must do nothing at all.
    QVERIFY(nothingDone(syncHere(book.path(), url)));
}

void TestSyncServers::deletedHereChangedThere_data()
{
    eachServer();
}

void TestSyncServers::deletedHereChangedThere()
{
    // Deleted here, changed there after our listing: the server refuses the DELETE (412), and
    // the contact comes back as the server now has it.
    QFETCH(DavServer::Kind, kind);
    DavServer server(kind);
    QVERIFY2(server.started(), qPrintable(server.error()));
    FaultProxy proxy(server.port());
    // Only the path of the collection URL is kept, so requests reach the proxy and it forwards
    // them unchanged to the same collection.
    const QString url = proxy.url(QUrl(server.collectionUrl()).path());
    TempAgenda book({{"Anna", "Via Roma 1", "055 1"}, {"Bruno", "", "055 2"}});
    syncHere(book.path(), url);
    book.exec("DELETE FROM Rubrica WHERE Nome = 'Anna'");
    // The count given is unused: this fault acts on the DELETE, whatever the PUT count.
    proxy.arm(FaultProxy::Fault::ChangedBeforeDelete, 0);
    QStringList attention;
    // The server answers the DELETE with 412, so nothing is deleted there and the changed card is
    // downloaded instead: one download, no deletion, nothing to report.
    const SyncJob::Counts counts = syncHere(book.path(), url, &attention);
    QCOMPARE(attention, QStringList());
    QCOMPARE(counts.deletedThere, 0);
    QCOMPARE(counts.downloaded, 1);
    // Anna is back with the address she had and the phone the other client set.
    const Rows expected = {{"Anna", "Via Roma 1", "333 0", ""}, {"Bruno", "", "055 2", ""}};
    QCOMPARE(sorted(book.rows()), expected);
    QCOMPARE(cardsIn(server.collectionFolder()), expected);
    // Disarmed first, or each later DELETE would change a card on the server again.
    proxy.arm(FaultProxy::Fault::None, 0);
    QVERIFY(nothingDone(syncHere(book.path(), url)));
    // The server's note came down with the record, and goes back with its next change.
    book.exec("UPDATE Rubrica SET Telefono = '333 1' WHERE Nome = 'Anna'");
    syncHere(book.path(), url);
    QVERIFY(someCardHolds(server.collectionFolder(), {"333 1", "NOTE:cambiata sul server"}));
}

void TestSyncServers::password_data()
{
    // code is the exit code expected and said a text that must appear in the output or the errors;
    // -1 stands for a run ended by a signal.
    QTest::addColumn<PasswordFrom>("from");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("file") << PasswordFrom::File << QByteArray("segreto") << 0 << "inviati 1";
    QTest::newRow("file, wrong") << PasswordFrom::File << QByteArray("sbagliata") << 2
                                 << "accesso negato";
    QTest::newRow("file others can read")
        << PasswordFrom::SharedFile << QByteArray("segreto") << 2 << "chmod 600";
    QTest::newRow("secret store") << PasswordFrom::SecretStore << QByteArray("segreto") << 0
                                  << "inviati 1";
    // The keyring holds it but is locked, and nothing here can unlock it (no display for the
    // unlock window): the terminal is asked; without one the run stops and says why.
    QTest::newRow("secret store locked, then terminal")
        << PasswordFrom::LockedSecretStoreThenTerminal << QByteArray("segreto") << 0 << "inviati 1";
    QTest::newRow("secret store locked, no terminal")
        << PasswordFrom::LockedSecretStore << QByteArray("segreto") << 2
        << "nel portachiavi del desktop, che è bloccato";
    QTest::newRow("terminal") << PasswordFrom::Terminal << QByteArray("segreto") << 0
                              << "inviati 1";
    QTest::newRow("terminal, wrong")
        << PasswordFrom::Terminal << QByteArray("sbagliata") << 2 << "accesso negato";
    // Ctrl-C at the prompt stops the run (no exit code: the signal ends it) with echo back on.
    QTest::newRow("terminal, Ctrl-C") << PasswordFrom::Terminal << QByteArray("\x03") << -1 << "";
    QTest::newRow("nowhere: no file, secret store or terminal")
        << PasswordFrom::Nowhere << QByteArray() << 2 << "chiede una password e non se ne ha una";
}

void TestSyncServers::password()
{
    QFETCH(PasswordFrom, from);
    QFETCH(QByteArray, password);
    QFETCH(int, code);
    QFETCH(QString, said);
    DavServer server(DavServer::Kind::Radicale, true);
    QVERIFY2(server.started(), qPrintable(server.error()));
    QTemporaryDir dir;
    TempAgenda book({{"Anna"}});
    // No --password-file: each case supplies the password in its own way below.
    const QStringList sync = {"sync",   "--db", book.path(), "--url", server.collectionUrl(),
                              "--user", "test"};
    // Every run but the terminal's without one, so nothing can wait for a person to type.
    const auto noTerminal = [&dir, &password](QProcess &process) {
        // setsid in the child takes away its controlling terminal, so a prompt cannot block the
        // test.
        process.setChildProcessModifier([] { ::setsid(); });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without a session bus address the tool cannot reach any keyring unless dbus-run-session
        // supplies one.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        // No display either, so no unlock window can wait for a person.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // HOME and the XDG folders point into the test's folder, so the user's own keyring and
        // files are never read or written.
        environment.insert("HOME", dir.path());
        environment.insert("XDG_DATA_HOME", dir.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", dir.path());
        environment.insert("AGENDA_PASSWORD", QString::fromUtf8(password));
        process.setProcessEnvironment(environment);
    };
    Result result;
    switch (from) {
    case PasswordFrom::File:
    case PasswordFrom::SharedFile:
        // File writes the password with mode 0600, SharedFile with 0644, which the tool must
        // refuse.
        result = run(QStringLiteral(AGENDA_TOOL),
                     sync + QStringList{"--password-file",
                                        passwordFile(dir, password,
                                                     from == PasswordFrom::File ? 0600 : 0644)},
                     {}, noTerminal);
        break;
    case PasswordFrom::SecretStore:
    case PasswordFrom::LockedSecretStore:
        // Inside a bus of its own the script sets up the keyring and then runs the tool with the
        // sync arguments, its exit code passing through.
        result = run(QStringLiteral("dbus-run-session"),
                     QStringList{"--", "sh", "-c",
                                 keyringScript(from == PasswordFrom::LockedSecretStore), "sh",
                                 QStringLiteral(AGENDA_TOOL)} +
                         sync,
                     {}, noTerminal);
        break;
    case PasswordFrom::LockedSecretStoreThenTerminal: {
        // On a terminal of its own, with the keyring's session bus and files in the test's
        // folder and no display; the password reaches secret-tool through the environment.
        qputenv("AGENDA_PASSWORD", password);
        const auto forget = qScopeGuard([] { qunsetenv("AGENDA_PASSWORD"); });
        // env drops the display variables and sets the folders before dbus-run-session starts; the
        // helper waits for the prompt text and then types the password.
        result = runOnTerminal(
            QStringLiteral("/usr/bin/env"),
            QStringList{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + dir.path(),
                        "XDG_DATA_HOME=" + dir.filePath("data"), "XDG_RUNTIME_DIR=" + dir.path(),
                        "dbus-run-session", "--", "sh", "-c", keyringScript(true), "sh",
                        QStringLiteral(AGENDA_TOOL)} +
                sync,
            "Password di test su 127.0.0.1: ", password);
        // The prompt must have been shown, the typed password must not have been echoed back, and
        // echo must be on again afterwards.
        QVERIFY2(result.out.contains("Password di test su 127.0.0.1: "), qPrintable(result.out));
        QVERIFY2(!result.out.contains(QString::fromUtf8(password)), qPrintable(result.out));
        QVERIFY(result.echoOn);
        break;
    }
    case PasswordFrom::Terminal:
        result = runOnTerminal(QStringLiteral(AGENDA_TOOL), sync,
                               "Password di test su 127.0.0.1: ", password);
        QVERIFY2(!result.out.contains(QString::fromUtf8(password)), qPrintable(result.out));
        QVERIFY(result.echoOn);
        break;
    case PasswordFrom::Nowhere:
        result = run(QStringLiteral(AGENDA_TOOL), sync, {}, noTerminal);
        break;
    }
    // For Ctrl-C the row expects -1 and an empty text, which any output contains.
    QCOMPARE(result.code, code);
    QVERIFY2((result.out + result.err).contains(said), qPrintable(result.out + result.err));
    // A run the password stopped sent nothing.
    if (code != 0)
        QVERIFY(cardsIn(server.collectionFolder()).isEmpty());
    // The password is nowhere in the book (a lone Ctrl-C is none).
    QVERIFY(password.size() < 2 || !book.bytes().contains(password));
}

void TestSyncServers::killedMidSync()
{
    DavServer server(DavServer::Kind::Radicale);
    QVERIFY2(server.started(), qPrintable(server.error()));
    QTemporaryDir dir;
    const QString password = passwordFile(dir, "x");
    TempAgenda book;
    {
        Database db(book.path());
        // 120 contacts, "Persona 1" to "Persona 120", each with its number as phone, inserted in
        // one transaction.
        book.exec("BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i "
                  "< 120) INSERT INTO Rubrica (Nome, Telefono) SELECT 'Persona ' || i, i FROM n; "
                  "COMMIT;");
    }
    QProcess sync;
    sync.start(QStringLiteral(AGENDA_TOOL),
               {"sync", "--db", book.path(), "--url", server.collectionUrl(), "--user", "test",
                "--password-file", password});
    QVERIFY(sync.waitForStarted());
    QDir cards(server.collectionFolder());
    QElapsedTimer clock;
    clock.start();
    // Waits until at least 20 cards are on the server, 60 s pass or the tool exits; it must still
    // be running, so the kill lands part way through the uploads.
    while (cards.entryList({"*.vcf"}, QDir::Files).size() < 20 && clock.elapsed() < 60000 &&
           sync.state() == QProcess::Running)
        QTest::qWait(20);
    QCOMPARE(sync.state(), QProcess::Running);
    ::kill(pid_t(sync.processId()), SIGKILL);
    sync.waitForFinished();
    // The next run must complete with 120 rows and exactly 120 cards, so uploads from the killed
    // run are neither lost nor duplicated.
    const Result again = syncTool(book.path(), server.collectionUrl(), password);
    QCOMPARE(again.code, 0);
    QCOMPARE(book.rows().size(), 120);
    QCOMPARE(cards.entryList({"*.vcf"}, QDir::Files).size(), 120);
    QCOMPARE(cardsIn(server.collectionFolder()), sorted(book.rows()));
}

void TestSyncServers::settingsFile()
{
    // As the timer runs it: the server and the user from the settings file.
    DavServer server(DavServer::Kind::Radicale, true);
    QVERIFY2(server.started(), qPrintable(server.error()));
    QTemporaryDir dir;
    // The tool is given neither --url nor --user; both must come from this file under
    // XDG_CONFIG_HOME, and the URL is the server's root, so the collection is found by discovery.
    QDir().mkpath(dir.filePath("config/QuindoloAgenda1_0"));
    QFile settings(dir.filePath("config/QuindoloAgenda1_0/sync.conf"));
    settings.open(QIODevice::WriteOnly);
    settings.write("url=" + server.rootUrl().toUtf8() + "\nuser=test\n");
    settings.close();
    TempAgenda book({{"Anna"}});
    const Result sync =
        run(QStringLiteral(AGENDA_TOOL),
            {"sync", "--db", book.path(), "--password-file", passwordFile(dir, "segreto")}, {},
            [&](QProcess &process) {
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
                process.setProcessEnvironment(environment);
            });
    QCOMPARE(sync.code, 0);
    // The single contact arrives with its three other fields empty.
    QCOMPARE(cardsIn(server.collectionFolder()), (Rows{{"Anna", "", "", ""}}));
}

void TestSyncServers::passwordOnlyToThisMachine_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://dav.example.org/" << true;
    QTest::newRow("http, 127.0.0.1") << "http://127.0.0.1:5232/" << true;
    QTest::newRow("http, ::1") << "http://[::1]:5232/" << true;
    QTest::newRow("http, localhost") << "http://localhost/" << true;
    QTest::newRow("http, another machine") << "http://dav.example.org/" << false;
    QTest::newRow("http, 127 in a name") << "http://127.0.0.1.example.org/" << false;
}

void TestSyncServers::passwordOnlyToThisMachine()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(CardDavClient::passwordAllowed(QUrl(url)), allowed);
}

// No GUI, but an application object is there, which the proxy's sockets and timers and
// QTest::qWait need for their events; the moc include is needed because TestSyncServers is
// declared with Q_OBJECT in this file.
QTEST_GUILESS_MAIN(TestSyncServers)
#include "tst_sync_servers.moc"
