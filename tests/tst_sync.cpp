// SPDX-License-Identifier: GPL-3.0-or-later
// Two-way sync decided without a server: the decision for each contact from the three
// snapshots, the field-wise merge, the card edits that keep what the book has no field for,
// and whole runs against a collection held in memory.
#include "../formats/VCardEdit.h"
#include "../store/Database.h"
#include "../store/Statement.h"
#include "../sync/CardDavClient.h"
#include "../sync/CardFields.h"
#include "../sync/DavMultistatus.h"
#include "../sync/SyncDecision.h"
#include "../sync/SyncJob.h"
#include "support/MemoryCardServer.h"
#include "support/ProgramRun.h"
#include "support/TempAgenda.h"

#include <QRandomGenerator>
#include <QtTest>

using SyncDecision::Action;
// Registers the enum with Qt's meta-type system, so the data table can carry `Action` in a column
// through `QTest::addColumn` and `QFETCH`.
Q_DECLARE_METATYPE(Action)

namespace {

using Rows = QList<QStringList>;

// Builds a vCard 3.0 text with CRLF line ends. UID, TEL and EMAIL lines appear only for non-empty
// arguments. The name fills both FN and the first component of N. `extra` is pasted verbatim just
// before END, so each of its lines must end in CRLF itself. Example: card("X", "1") gives BEGIN,
// VERSION, FN:X, N:X;;;;, TEL;TYPE=CELL:1, END.
QByteArray card(const QString &nome, const QString &telefono = {}, const QString &email = {},
                const QByteArray &extra = {}, const QString &uid = {})
{
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (!uid.isEmpty())
        text += "UID:" + uid.toUtf8() + "\r\n";
    text += "FN:" + nome.toUtf8() + "\r\nN:" + nome.toUtf8() + ";;;;\r\n";
    if (!telefono.isEmpty())
        text += "TEL;TYPE=CELL:" + telefono.toUtf8() + "\r\n";
    if (!email.isEmpty())
        text += "EMAIL:" + email.toUtf8() + "\r\n";
    return text + extra + "END:VCARD\r\n";
}

// A run to its end; what it asked the user to look at.
QStringList sync(const TempAgenda &book, MemoryCardServer &server)
{
    // Each call opens the book's file afresh and builds a new job, so whatever one run leaves for
    // the next must live in the database file or in the server object. An exception from `run()`
    // reaches the caller, which the interruption tests rely on.
    Database db(book.path());
    SyncJob job(db, server, QStringLiteral("http://127.0.0.1/libro/"));
    job.run();
    return job.attention();
}

// The records as sorted rows, to compare books whatever their order.
Rows sorted(Rows rows)
{
    // QStringList compares element by element, so sorting gives one order for the same set of
    // rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Parses every stored card into its four field values, in the book's column order (name, address,
// phone, e-mail), and sorts them so they can be compared with `book.rows()`.
Rows serverRows(MemoryCardServer &server)
{
    Rows rows;
    for (const CardServer::Card &each : std::as_const(server.cards)) {
        const std::optional<CardFields> fields = CardFields::fromCard(each.text, nullptr, nullptr);
        rows << QStringList(fields->values.begin(), fields->values.end());
    }
    return sorted(rows);
}

} // namespace

class TestSync : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void merge_data();
    void merge();
    void cardEdit_data();
    void cardEdit();
    void multistatus_data();
    void multistatus();
    void hrefsForUids_data();
    void hrefsForUids();
    void firstSyncBothWays();
    void changesGoBothWays_data();
    void changesGoBothWays();
    void serverQuirksCauseNoSecondTransfer_data();
    void serverQuirksCauseNoSecondTransfer();
    void staleEtagMerges();
    void ownUploadDeletedThere();
    void interruptedRunResumes();
    void keptDetailsTravel_data();
    void keptDetailsTravel();
    void otherCollectionRefused();
    void skippedCardsNamed();
    void randomEditsKeepEveryChange();
};

// Each row names the three snapshots and the action `decide` must choose for them.
void TestSync::decision_data()
{
    // local: 0 none, 1 as synced, 2 changed; synced: whether the state knows it; server: 0 none,
    // 1 as synced, 2 changed.
    QTest::addColumn<int>("local");
    QTest::addColumn<bool>("synced");
    QTest::addColumn<int>("server");
    QTest::addColumn<Action>("action");
    QTest::newRow("nothing anywhere") << 0 << false << 0 << Action::Nothing;
    QTest::newRow("new here") << 1 << false << 0 << Action::UploadNew;
    QTest::newRow("new there") << 0 << false << 1 << Action::DownloadNew;
    QTest::newRow("new on both, one UID") << 1 << false << 1 << Action::Merge;
    QTest::newRow("unchanged") << 1 << true << 1 << Action::Nothing;
    QTest::newRow("changed here") << 2 << true << 1 << Action::UploadChange;
    QTest::newRow("changed there") << 1 << true << 2 << Action::DownloadChange;
    QTest::newRow("changed on both") << 2 << true << 2 << Action::Merge;
    // A deletion on one side with no change on the other removes the contact on the other side
    // too.
    QTest::newRow("deleted here") << 0 << true << 1 << Action::DeleteThere;
    QTest::newRow("deleted there") << 1 << true << 0 << Action::DeleteHere;
    // A deletion loses to a change. A change made there is downloaded again. A local change after
    // a deletion there must be created anew on the server, hence `UploadNew` rather than
    // `UploadChange`.
    QTest::newRow("deleted here, changed there: kept") << 0 << true << 2 << Action::DownloadChange;
    QTest::newRow("changed here, deleted there: kept") << 2 << true << 0 << Action::UploadNew;
    QTest::newRow("deleted on both") << 0 << true << 0 << Action::Forget;
}

void TestSync::decision()
{
    QFETCH(int, local);
    QFETCH(bool, synced);
    QFETCH(int, server);
    QFETCH(Action, action);
    // The recorded state holds local digest "d1" and server ETag "\"e1\"". Codes map 0 to absent,
    // 1 to the recorded value and 2 to a different one. Example: local 2, synced, server 1 gives
    // here "d2" ≠ "d1" and there equal to the record, so `UploadChange`.
    const SyncDecision::Synced state{"d1", "\"e1\""};
    const std::optional<QByteArray> here =
        local == 0 ? std::nullopt : std::optional<QByteArray>(local == 1 ? "d1" : "d2");
    const std::optional<QByteArray> there =
        server == 0 ? std::nullopt : std::optional<QByteArray>(server == 1 ? "\"e1\"" : "\"e2\"");
    QCOMPARE(SyncDecision::decide(here, synced ? std::optional(state) : std::nullopt, there),
             action);
}

void TestSync::merge_data()
{
    // Each list holds the four fields name, address, phone, e-mail. `conflicts` lists the indexes
    // where both sides set different values.
    QTest::addColumn<QStringList>("base"); // empty: new on both sides
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<QStringList>("merged");
    QTest::addColumn<QList<int>>("conflicts");
    const QStringList base = {"Anna", "Via Roma 1", "055 1", "anna@a.it"};
    QTest::newRow("different fields on each side")
        << base << QStringList{"Anna", "Via Roma 1", "055 2", "anna@a.it"}
        << QStringList{"Anna", "Via Po 3", "055 1", "anna@a.it"}
        << QStringList{"Anna", "Via Po 3", "055 2", "anna@a.it"} << QList<int>{};
    QTest::newRow("same change on both")
        << base << QStringList{"Anna", "Via Roma 1", "055 9", "anna@a.it"}
        << QStringList{"Anna", "Via Roma 1", "055 9", "anna@a.it"}
        << QStringList{"Anna", "Via Roma 1", "055 9", "anna@a.it"} << QList<int>{};
    // Both sides changed the phone differently: the server's value is kept and index 2 is
    // reported. The e-mail changed only here, so the local value goes in.
    QTest::newRow("one field, two values: the server's stays")
        << base << QStringList{"Anna", "Via Roma 1", "055 2", "anna@b.it"}
        << QStringList{"Anna", "Via Roma 1", "055 3", "anna@a.it"}
        << QStringList{"Anna", "Via Roma 1", "055 3", "anna@b.it"} << QList<int>{2};
    // Emptying a field here while it changed there yields the server's new value with no conflict
    // reported.
    QTest::newRow("emptied here, changed there")
        << base << QStringList{"Anna", "Via Roma 1", "", "anna@a.it"}
        << QStringList{"Anna", "Via Roma 1", "055 3", "anna@a.it"}
        << QStringList{"Anna", "Via Roma 1", "055 3", "anna@a.it"} << QList<int>{};
    // Without a base, an empty field on one side takes the other side's value. Only fields filled
    // differently on both sides conflict, as the next row shows for the name.
    QTest::newRow("new on both: empty takes the other")
        << QStringList{} << QStringList{"Anna", "", "055 2", ""}
        << QStringList{"Anna", "Via Po 3", "", ""} << QStringList{"Anna", "Via Po 3", "055 2", ""}
        << QList<int>{};
    QTest::newRow("new on both: two names")
        << QStringList{} << QStringList{"Anna Neri", "", "", ""}
        << QStringList{"Anna Bianchi", "", "", ""} << QStringList{"Anna Bianchi", "", "", ""}
        << QList<int>{0};
    // A trailing space added here does not count as a change: the name stays without it, and the
    // server's e-mail change is taken.
    QTest::newRow("spaces are no change")
        << base << QStringList{"Anna ", "Via Roma 1", "055 1", "anna@a.it"}
        << QStringList{"Anna", "Via Roma 1", "055 1", "anna@c.it"}
        << QStringList{"Anna", "Via Roma 1", "055 1", "anna@c.it"} << QList<int>{};
}

void TestSync::merge()
{
    QFETCH(QStringList, base);
    QFETCH(QStringList, local);
    QFETCH(QStringList, server);
    QFETCH(QStringList, merged);
    QFETCH(QList<int>, conflicts);
    // Builds CardFields from exactly four entries, so every list passed here must hold at least
    // four. An empty base becomes nullopt, meaning there is no common ancestor.
    const auto fields = [](const QStringList &list) {
        return CardFields{{list[0], list[1], list[2], list[3]}};
    };
    const SyncDecision::Merged result = SyncDecision::merge(
        base.isEmpty() ? std::nullopt : std::optional(fields(base)), fields(local), fields(server));
    QCOMPARE(QStringList(result.fields.values.begin(), result.fields.values.end()), merged);
    QCOMPARE(result.conflicts, conflicts);
}

void TestSync::cardEdit_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("was");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QByteArray>("after");
    // Inputs: the card before, the field index, the value it had, the new value and the exact text
    // expected after the edit.
    const QByteArray head = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\n";
    // Besides the fields the book knows, this card has a note, a folded PHOTO line and an X-
    // property. None of them may change when one field is edited.
    const QByteArray rich =
        head + "FN:Anna\r\nN:;Anna;;;\r\nTEL;TYPE=HOME:055 1\r\nTEL;TYPE=CELL:333 1\r\n"
               "EMAIL:anna@a.it\r\nNOTE:amica\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"
               " BBBB\r\nX-SOCIALPROFILE:anna\r\nEND:VCARD\r\n";
    // There are two TEL lines: `was` picks the HOME one. Only its value is replaced, and the CELL
    // line is left as it was.
    QTest::newRow("phone: only its value, its kind kept")
        << rich << int(VCardEdit::Telefono) << "055 1"
        << "055 2" << QByteArray(rich).replace("TEL;TYPE=HOME:055 1", "TEL;TYPE=HOME:055 2");
    QTest::newRow("e-mail removed") << rich << int(VCardEdit::Email) << "anna@a.it"
                                    << "" << QByteArray(rich).replace("EMAIL:anna@a.it\r\n", "");
    // A name edit rewrites FN and N together, with the whole name put into N's first component.
    QTest::newRow("name: FN and N both")
        << rich << int(VCardEdit::Nome) << "Anna"
        << "Anna Neri"
        << QByteArray(rich).replace("FN:Anna\r\nN:;Anna;;;", "FN:Anna Neri\r\nN:Anna Neri;;;;");
    // An empty `was` means no such line exists. ADR and LABEL lines are added just before
    // END:VCARD.
    QTest::newRow("address added where there was none")
        << rich << int(VCardEdit::Indirizzo) << ""
        << "Via Po 3"
        << QByteArray(rich).replace("END:VCARD",
                                    "ADR:;;Via Po 3;;;;\r\nLABEL:Via Po 3\r\nEND:VCARD");
    const QByteArray withAddress =
        head + "FN:Bruno\r\nADR;TYPE=WORK:;;Via Roma 1;Firenze;;;\r\nEND:VCARD\r\n";
    // `was` is the ADR's street and locality joined by ", ". The typed ADR line is replaced by a
    // plain ADR plus LABEL, so TYPE=WORK is not kept.
    QTest::newRow("address replaced")
        << withAddress << int(VCardEdit::Indirizzo) << "Via Roma 1, Firenze"
        << "Via Po 3"
        << QByteArray(withAddress)
               .replace("ADR;TYPE=WORK:;;Via Roma 1;Firenze;;;",
                        "ADR:;;Via Po 3;;;;\r\nLABEL:Via Po 3");
    // Whatever else the line says or however long it grows, an edit replaces its value only.
    const QByteArray head4 = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:u2\r\nFN:Carla\r\n";
    // `was` is given without the "tel:" prefix. The edit keeps the prefix and every parameter, and
    // replaces only what follows it.
    QTest::newRow("4.0 phone given as a URI")
        << head4 + "TEL;VALUE=uri;TYPE=cell;PREF=1:tel:+39-333-1\r\nEND:VCARD\r\n"
        << int(VCardEdit::Telefono) << "+39-333-1"
        << "+39 333 2" << head4 + "TEL;VALUE=uri;TYPE=cell;PREF=1:tel:+39 333 2\r\nEND:VCARD\r\n";
    const QByteArray labelled = head + "FN:Dario\r\nitem1.TEL;TYPE=CELL,PREF:333 1\r\n"
                                       "item1.X-ABLABEL:Nonna\r\nEND:VCARD\r\n";
    // "item1.TEL;TYPE=CELL,PREF:" is 25 octets. The first 50 of the new value bring the line to
    // 75, so it is folded there with CRLF and a space. The group prefix and the X-ABLABEL line
    // stay.
    QTest::newRow("grouped phone grown past 75 octets")
        << labelled << int(VCardEdit::Telefono) << "333 1"
        << "333 1234567, dopo le 18 chiedere della signora al piano terra"
        << QByteArray(labelled).replace("333 1\r\n",
                                        "333 1234567, dopo le 18 chiedere della signora al "
                                        "\r\n piano terra\r\n");
    const QByteArray encoded =
        head + "FN:Elena\r\nEMAIL;WORK;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE;X-ORIGINE=\"a;b\""
               ":elena=40a.it\r\nEND:VCARD\r\n";
    // `was` is the decoded value. The edited line drops CHARSET and ENCODING, turns the bare WORK
    // into TYPE=WORK, and keeps the quoted parameter whose value holds a semicolon.
    QTest::newRow("quoted-printable e-mail, a bare kind")
        << encoded << int(VCardEdit::Email) << "elena@a.it"
        << "elena@b.it"
        << head + "FN:Elena\r\nEMAIL;TYPE=WORK;X-ORIGINE=\"a;b\":elena@b.it\r\nEND:VCARD\r\n";
}

void TestSync::cardEdit()
{
    QFETCH(QByteArray, before);
    QFETCH(int, field);
    QFETCH(QString, was);
    QFETCH(QString, now);
    QFETCH(QByteArray, after);
    // Beyond the exact text, the card is parsed again, so the editor and the reader must agree on
    // where each field lives.
    VCardEdit edit(before);
    edit.setField(VCardEdit::Field(field), was, now);
    QCOMPARE(edit.text(), after);
    // And the card reads back as the field now says.
    const std::optional<CardFields> read = CardFields::fromCard(edit.text(), nullptr, nullptr);
    QVERIFY(read);
    QCOMPARE(read->values[field], now);
}

// Each expected entry is "href status etag data", with "-" for a missing property. Status is 0
// when the response carries propstats, else the response's own HTTP code. A lone "-" means the
// parse failed.
void TestSync::multistatus_data()
{
    // A server's answer, and what is read of it: per response, href, status and ETag.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QString>("token");
    // A non-default prefix must still be recognised. The displayname sits in a 404 propstat and
    // must not show up among the properties, as checked in the loop below.
    QTest::newRow("prefixes of its own, a removed card, a property not found")
        << QByteArray("<?xml version='1.0'?><ns0:multistatus xmlns:ns0=\"DAV:\">"
                      "<ns0:response><ns0:href>/a/x.vcf</ns0:href><ns0:propstat><ns0:prop>"
                      "<ns0:getetag>\"1\"</ns0:getetag></ns0:prop><ns0:status>HTTP/1.1 200 OK"
                      "</ns0:status></ns0:propstat><ns0:propstat><ns0:prop><ns0:displayname/>"
                      "</ns0:prop><ns0:status>HTTP/1.1 404 Not Found</ns0:status></ns0:propstat>"
                      "</ns0:response><ns0:response><ns0:href>/a/y.vcf</ns0:href><ns0:status>"
                      "HTTP/1.1 404 Not Found</ns0:status></ns0:response>"
                      "<ns0:sync-token>t2</ns0:sync-token></ns0:multistatus>")
        << QStringList{"/a/x.vcf 0 \"1\" -", "/a/y.vcf 404 - -"} << "t2";
    // Text split by character references must come out joined and unescaped, with &#13; followed
    // by a newline giving CRLF. No sync-token element leaves the token empty.
    QTest::newRow("default namespace, text split by an entity")
        << QByteArray("<multistatus xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
                      "<response><href>/a/x.vcf</href><propstat><prop><getetag>&quot;2&quot;"
                      "</getetag><C:address-data>BEGIN:VCARD&#13;\nFN:A &amp; B&#13;\n"
                      "END:VCARD</C:address-data></prop><status>HTTP/1.1 200 OK</status>"
                      "</propstat></response></multistatus>")
        << QStringList{"/a/x.vcf 0 \"2\" BEGIN:VCARD\r\nFN:A & B\r\nEND:VCARD"} << "";
    QTest::newRow("not a multistatus")
        << QByteArray("<html><body>502</body></html>") << QStringList{"-"} << "";
}

void TestSync::multistatus()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, read);
    QFETCH(QString, token);
    DavMultistatus answer;
    QStringList found;
    if (!answer.parse(body))
        found << "-";
    // Property keys are built from namespace and local name, so lookups do not depend on the
    // prefix the server chose.
    const QString etag = DavMultistatus::name(DavMultistatus::Dav, "getetag");
    const QString data = DavMultistatus::name(DavMultistatus::CardDav, "address-data");
    for (const DavMultistatus::Response &response : std::as_const(answer.responses)) {
        found << QStringLiteral("%1 %2 %3 %4")
                     .arg(response.href)
                     .arg(response.status)
                     .arg(response.properties.contains(etag) ? response.properties.value(etag).text
                                                             : QStringLiteral("-"),
                          response.properties.contains(data) ? response.properties.value(data).text
                                                             : QStringLiteral("-"));
        QVERIFY(!response.properties.contains(
            DavMultistatus::name(DavMultistatus::Dav, "displayname")));
    }
    QCOMPARE(found, read);
    QCOMPARE(answer.syncToken, token);
}

// A UUID-shaped UID is used as the file name as is. UIDs with slashes, dots or a leading dot
// become the hex SHA-1 of the UID, so the href always stays under the collection path.
void TestSync::hrefsForUids_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("href");
    const QString digest = QStringLiteral("/libro/%1.vcf");
    QTest::newRow("a UUID") << "0b3b6527-8be3-4231-87e4-bbb0ae2d3d50"
                            << "/libro/0b3b6527-8be3-4231-87e4-bbb0ae2d3d50.vcf";
    QTest::newRow("a path")
        << "../../etc/passwd"
        << digest.arg(QString::fromLatin1(
               QCryptographicHash::hash("../../etc/passwd", QCryptographicHash::Sha1).toHex()));
    QTest::newRow("a dot file")
        << ".htaccess"
        << digest.arg(QString::fromLatin1(
               QCryptographicHash::hash(".htaccess", QCryptographicHash::Sha1).toHex()));
}

void TestSync::hrefsForUids()
{
    // No UID, whatever a card brought, makes a path outside the address book.
    QFETCH(QString, uid);
    QFETCH(QString, href);
    // The collection URL here has no trailing slash, yet the hrefs are expected under "/libro/".
    const CardDavClient client(QUrl("http://127.0.0.1:1/libro"), {}, {});
    QCOMPARE(client.hrefFor(uid), href);
}

// The book has two records (a short row is padded with empty fields) and the server has one card
// with a note. After one run, both sides hold all three.
void TestSync::firstSyncBothWays()
{
    TempAgenda book({{"Anna", "Via Roma 1", "055 1", "anna@a.it"}, {"Bruno", "", "055 2"}});
    MemoryCardServer server;
    server.store("/libro/c.vcf", card("Carla", "333 3", {}, "NOTE:collega\r\n", "uid-c"));
    QVERIFY(sync(book, server).isEmpty());
    const Rows all = {{"Anna", "Via Roma 1", "055 1", "anna@a.it"},
                      {"Bruno", "", "055 2", ""},
                      {"Carla", "", "333 3", ""}};
    QCOMPARE(sorted(book.rows()), all);
    QCOMPARE(serverRows(server), all);
    // A second run finds nothing to do, and reads no card.
    const int puts = server.puts;
    const int fetches = server.fetches;
    QVERIFY(sync(book, server).isEmpty());
    QCOMPARE(server.puts, puts);
    QCOMPARE(server.fetches, fetches);
    QCOMPARE(sorted(book.rows()), all);
}

// An empty `local` means no SQL runs. An empty card means the server copy is left as it was. "-"
// erases it.
void TestSync::changesGoBothWays_data()
{
    // SQL run on the book and a change made on the server after a first sync of Anna (055 1,
    // anna@a.it, a note) and Bruno; then what each side holds after the next sync.
    QTest::addColumn<QString>("local");
    QTest::addColumn<QByteArray>("anna");   // Anna's card on the server now; "-" deleted
    QTest::addColumn<Rows>("expected");     // the book and the server alike
    QTest::addColumn<QByteArray>("inCard"); // a line Anna's card on the server must hold
    QTest::addColumn<int>("attention");
    const QString none;
    const QByteArray same;
    QTest::newRow("edited here") << "UPDATE Rubrica SET Telefono = '055 9' WHERE Nome = 'Anna'"
                                 << same
                                 << Rows{{"Anna", "", "055 9", "anna@a.it"}, {"Bruno", "", "", ""}}
                                 << QByteArray("NOTE:amica") << 0;
    QTest::newRow("edited there") << none
                                  << card("Anna", "055 1", "anna@b.it", "NOTE:amica\r\n", "uid-a")
                                  << Rows{{"Anna", "", "055 1", "anna@b.it"}, {"Bruno", "", "", ""}}
                                  << QByteArray("EMAIL:anna@b.it") << 0;
    QTest::newRow("different fields on each side")
        << "UPDATE Rubrica SET Telefono = '055 9' WHERE Nome = 'Anna'"
        << card("Anna", "055 1", "anna@b.it", "NOTE:amica\r\n", "uid-a")
        << Rows{{"Anna", "", "055 9", "anna@b.it"}, {"Bruno", "", "", ""}}
        << QByteArray("NOTE:amica") << 0;
    // The server's phone wins on both sides and one attention item is raised. The card must still
    // contain the text "TEL:055 9", so the losing local value is not lost from it.
    QTest::newRow("one field, two values")
        << "UPDATE Rubrica SET Telefono = '055 9' WHERE Nome = 'Anna'"
        << card("Anna", "055 7", "anna@a.it", "NOTE:amica\r\n", "uid-a")
        << Rows{{"Anna", "", "055 7", "anna@a.it"}, {"Bruno", "", "", ""}}
        << QByteArray("TEL:055 9") << 1;
    QTest::newRow("deleted here") << "DELETE FROM Rubrica WHERE Nome = 'Anna'" << same
                                  << Rows{{"Bruno", "", "", ""}} << QByteArray() << 0;
    QTest::newRow("deleted there")
        << none << QByteArray("-") << Rows{{"Bruno", "", "", ""}} << QByteArray() << 0;
    QTest::newRow("deleted here, changed there: kept")
        << "DELETE FROM Rubrica WHERE Nome = 'Anna'"
        << card("Anna", "055 7", "anna@a.it", "NOTE:amica\r\n", "uid-a")
        << Rows{{"Anna", "", "055 7", "anna@a.it"}, {"Bruno", "", "", ""}}
        << QByteArray("NOTE:amica") << 0;
    // A card that was deleted there goes up again with its note, so the details the book keeps
    // outside its fields are uploaded too.
    QTest::newRow("changed here, deleted there: kept")
        << "UPDATE Rubrica SET Telefono = '055 9' WHERE Nome = 'Anna'" << QByteArray("-")
        << Rows{{"Anna", "", "055 9", "anna@a.it"}, {"Bruno", "", "", ""}}
        << QByteArray("NOTE:amica") << 0;
    // The contact is matched by UID, so a rename changes FN on the same card instead of making a
    // new one.
    QTest::newRow("renamed here") << "UPDATE Rubrica SET Nome = 'Anna Neri' WHERE Nome = 'Anna'"
                                  << same
                                  << Rows{{"Anna Neri", "", "055 1", "anna@a.it"},
                                          {"Bruno", "", "", ""}}
                                  << QByteArray("FN:Anna Neri") << 0;
}

void TestSync::changesGoBothWays()
{
    QFETCH(QString, local);
    QFETCH(QByteArray, anna);
    QFETCH(Rows, expected);
    QFETCH(QByteArray, inCard);
    QFETCH(int, attention);
    // The book starts with one record and no server card. The first run brings the server's card
    // down, which sets the recorded state every row starts from.
    TempAgenda book({{"Bruno"}});
    MemoryCardServer server;
    server.store("/libro/a.vcf", card("Anna", "055 1", "anna@a.it", "NOTE:amica\r\n", "uid-a"));
    QVERIFY(sync(book, server).isEmpty());

    // Both sides change before the second run, so the job sees local and server changes in the
    // same pass.
    if (!local.isEmpty())
        book.exec(local);
    if (anna == "-")
        server.erase("/libro/a.vcf");
    else if (!anna.isEmpty())
        server.store("/libro/a.vcf", anna);
    QCOMPARE(sync(book, server).size(), attention);
    QCOMPARE(sorted(book.rows()), expected);
    QCOMPARE(serverRows(server), expected);
    if (!inCard.isEmpty()) {
        const QString href = QStringLiteral("/libro/a.vcf");
        QVERIFY2(server.cards[href].text.contains(inCard), server.cards[href].text.constData());
    }
    // Settled: the next run changes nothing on either side.
    const int puts = server.puts;
    QVERIFY(sync(book, server).isEmpty());
    QCOMPARE(server.puts, puts);
    QCOMPARE(sorted(book.rows()), expected);
}

void TestSync::serverQuirksCauseNoSecondTransfer_data()
{
    // These flags switch the in-memory server between returning an ETag on PUT, rewriting stored
    // cards, and offering a sync token.
    QTest::addColumn<bool>("etagOnPut");
    QTest::addColumn<bool>("rewrites");
    QTest::addColumn<bool>("withSyncToken");
    QTest::newRow("plain") << true << false << true;
    QTest::newRow("no ETag on PUT") << false << false << true;
    QTest::newRow("cards rewritten") << true << true << true;
    QTest::newRow("no sync token") << true << false << false;
}

void TestSync::serverQuirksCauseNoSecondTransfer()
{
    QFETCH(bool, etagOnPut);
    QFETCH(bool, rewrites);
    QFETCH(bool, withSyncToken);
    TempAgenda book({{"Anna", "", "055 1"}, {"Bruno", "", "055 2"}});
    MemoryCardServer server;
    server.etagOnPut = etagOnPut;
    server.rewrites = rewrites;
    server.withSyncToken = withSyncToken;
    QVERIFY(sync(book, server).isEmpty());
    book.exec("UPDATE Rubrica SET Telefono = '055 9' WHERE Nome = 'Anna'");
    QVERIFY(sync(book, server).isEmpty());
    // Two uploads on the first run plus one for the changed phone. Any later PUT would be a card
    // sent back again.
    QCOMPARE(server.puts, 3);
    // Twice: the first may still see its own writes among the server's changes.
    for (int run = 0; run < 2; ++run) {
        QVERIFY(sync(book, server).isEmpty());
        QCOMPARE(server.puts, 3);
    }
    QCOMPARE(sorted(book.rows()), (Rows{{"Anna", "", "055 9", ""}, {"Bruno", "", "055 2", ""}}));
    QCOMPARE(serverRows(server), sorted(book.rows()));
}

// A server whose card changes between the listing and the PUT: the PUT fails its If-Match and
// the card is read again and merged.
class RacingServer : public MemoryCardServer
{
public:
    // The first PUT after `raced` is set stores that card at the same href before delegating, so
    // the ETag changes under the job and its If-Match no longer matches. `raced` is cleared, so
    // the race happens once.
    Written put(const QString &href, const QByteArray &text, const QByteArray &ifMatch) override
    {
        if (!raced.isEmpty()) {
            store(href, raced);
            raced.clear();
        }
        return MemoryCardServer::put(href, text, ifMatch);
    }
    QByteArray raced;
};

// The local phone change and the raced e-mail change touch different fields, so the merge keeps
// both on both sides.
void TestSync::staleEtagMerges()
{
    TempAgenda book;
    RacingServer server;
    server.store("/libro/a.vcf", card("Anna", "055 1", "anna@a.it", {}, "uid-a"));
    QVERIFY(sync(book, server).isEmpty());
    book.exec("UPDATE Rubrica SET Telefono = '055 9'");
    server.raced = card("Anna", "055 1", "anna@b.it", {}, "uid-a");
    QVERIFY(sync(book, server).isEmpty());
    const Rows expected = {{"Anna", "", "055 9", "anna@b.it"}};
    QCOMPARE(book.rows(), expected);
    QCOMPARE(serverRows(server), expected);
}

// A server that fails after a number of writes, as a dropped connection does.
class FailingServer : public MemoryCardServer
{
public:
    // Each PUT decrements the counter and throws when it was 0. With 7, seven writes succeed and
    // the eighth throws. Starting at -1, the counter only goes further below zero, so no PUT
    // throws.
    Written put(const QString &href, const QByteArray &text, const QByteArray &ifMatch) override
    {
        if (failAfter-- == 0)
            throw SyncError(QStringLiteral("connessione interrotta"));
        return MemoryCardServer::put(href, text, ifMatch);
    }
    int failAfter = -1;
};

void TestSync::ownUploadDeletedThere()
{
    // A card this book put on the server, deleted there by another client: a server that lists
    // changes as the difference between two versions never names it, as it was not there when
    // the token was given.
    TempAgenda book({{"Anna"}, {"Bruno"}});
    MemoryCardServer server;
    QVERIFY(sync(book, server).isEmpty());
    QString anna;
    for (const CardServer::Card &each : std::as_const(server.cards)) {
        if (each.text.contains("FN:Anna"))
            anna = each.href;
    }
    server.erase(anna);
    QVERIFY(sync(book, server).isEmpty());
    QCOMPARE(book.rows(), (Rows{{"Bruno", "", "", ""}}));

    // The same when the run that wrote the card stopped before its end: a whole batch of new
    // records goes up and is recorded, then a change after it in UID order fails.
    FailingServer failing;
    TempAgenda second;
    second.exec("INSERT INTO Rubrica (Nome, UID) VALUES ('Zeno', 'z')");
    QVERIFY(sync(second, failing).isEmpty());
    // The second run changes nothing but leaves the state holding the server's current token.
    QVERIFY(sync(second, failing).isEmpty()); // reads the listing, keeps the server's token
    // UIDs a01 to a32 are zero-padded, so all of them sort before "z" and go up before the change
    // to that record.
    for (int i = 1; i <= 32; ++i)
        second.exec(QStringLiteral("INSERT INTO Rubrica (Nome, UID) VALUES ('Nuovo %1', 'a%2')")
                        .arg(i)
                        .arg(i, 2, 10, QLatin1Char('0')));
    second.exec("UPDATE Rubrica SET Telefono = '1' WHERE UID = 'z'");
    // All 32 new cards are written, then the PUT of the changed record throws.
    failing.failAfter = 32;
    QVERIFY_THROWS_EXCEPTION(SyncError, sync(second, failing));
    QVERIFY(failing.cards.contains(failing.hrefFor("a01")));
    // The erased card was uploaded by the interrupted run. The next run must still notice it is
    // gone and drop the record, leaving 31 new records plus the first one.
    failing.erase(failing.hrefFor("a01"));
    QVERIFY(sync(second, failing).isEmpty());
    QCOMPARE(second.rows().size(), 32);
    QVERIFY(!second.rows().contains(QStringList{"Nuovo 1", "", "", ""}));
}

void TestSync::interruptedRunResumes()
{
    TempAgenda book;
    for (int i = 0; i < 20; ++i)
        book.add({QStringLiteral("Nome %1").arg(i), {}, QString::number(i)});
    FailingServer server;
    server.store("/libro/x.vcf", card("Xeno", "1", {}, {}, "uid-x"));
    // Seven PUTs succeed before the throw, so the server holds its own card plus seven uploads.
    server.failAfter = 7;
    QVERIFY_THROWS_EXCEPTION(SyncError, sync(book, server));
    QCOMPARE(server.cards.size(), 8);
    // The resumed run finishes the uploads and downloads the server's card, giving 21 on each
    // side.
    QVERIFY(sync(book, server).isEmpty());
    QCOMPARE(book.rows().size(), 21);
    QCOMPARE(server.cards.size(), 21);
    QCOMPARE(serverRows(server), sorted(book.rows()));
}

void TestSync::keptDetailsTravel_data()
{
    // A rich card imported here, or stored on the server; the lines both the server's card and
    // the book's vCard export hold after a sync.
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<QByteArray>("rich");
    QTest::addColumn<QByteArrayList>("lines");
    const QByteArray phones = "item1.TEL;TYPE=CELL:333 1\r\nTEL;TYPE=HOME:055 2\r\n";
    QTest::newRow("imported here, synced up")
        << false << card("Anna", {}, {}, phones + "NOTE:amica\r\nBDAY:1980-02-03\r\n", "uid-a")
        << QByteArrayList{"item1.TEL;TYPE=CELL:333 1", "TEL;TYPE=HOME:055 2", "NOTE:amica",
                          "BDAY:1980-02-03"};
    // The escaped comma in NOTE must come through byte for byte, with no unescaping and
    // re-escaping that would change it.
    QTest::newRow("on the server, synced down")
        << true << card("Anna", {}, {}, phones + "NOTE:collega\\, Roma\r\n", "uid-a")
        << QByteArrayList{"item1.TEL;TYPE=CELL:333 1", "TEL;TYPE=HOME:055 2",
                          "NOTE:collega\\, Roma"};
}

void TestSync::keptDetailsTravel()
{
    QFETCH(bool, onServer);
    QFETCH(QByteArray, rich);
    QFETCH(QByteArrayList, lines);
    // The book starts with one plain record, so the rich contact arrives either by import or by
    // download.
    TempAgenda book({{"Bruno"}});
    MemoryCardServer server;
    // Runs the command-line program on this book, placing "--db <path>" right after the
    // subcommand.
    const auto tool = [&](const QStringList &arguments, const QByteArray &input = {}) {
        return run(QStringLiteral(AGENDA_TOOL),
                   QStringList{arguments.first(), "--db", book.path()} + arguments.mid(1), input);
    };
    if (onServer)
        server.store("/libro/a.vcf", rich);
    else
        QCOMPARE(tool({"import", "--format", "vcard", "-"}, rich).code, 0);
    QVERIFY(sync(book, server).isEmpty());

    // The export must show the same kept lines as the server card, so they are stored with the
    // record and not only on the server.
    const Result exported = tool({"export", "--format", "vcard", "--vcard-version", "3"});
    QCOMPARE(exported.code, 0);
    // Finds the rich contact's card by a whole FN line, whatever href it got.
    const auto anna =
        std::find_if(server.cards.cbegin(), server.cards.cend(), [](const CardServer::Card &each) {
            return each.text.contains("\r\nFN:Anna\r\n");
        });
    QVERIFY(anna != server.cards.cend());
    for (const QByteArray &line : lines) {
        QVERIFY2(anna->text.contains("\r\n" + line + "\r\n"), anna->text.constData());
        QVERIFY2(exported.out.toUtf8().contains("\r\n" + line + "\r\n"), qPrintable(exported.out));
    }
    // Deleted on the server: the record goes, and its details with it.
    const QString href = anna.key();
    server.erase(href);
    QVERIFY(sync(book, server).isEmpty());
    QCOMPARE(book.rows(), (Rows{{"Bruno", "", "", ""}}));
    Database db(book.path());
    Statement details(db.handle(), "SELECT count(*) FROM Dettagli");
    QVERIFY(details.step());
    QCOMPARE(details.integer(0), 0);
}

void TestSync::otherCollectionRefused()
{
    TempAgenda book({{"Anna"}});
    MemoryCardServer server;
    QVERIFY(sync(book, server).isEmpty());
    Database db(book.path());
    // Same book, same server, but a different collection URL. The job must throw, and the book
    // must keep its record.
    SyncJob job(db, server, QStringLiteral("http://127.0.0.1/altro/"));
    QVERIFY_THROWS_EXCEPTION(SyncError, job.run());
    QCOMPARE(book.rows().size(), 1);
}

void TestSync::skippedCardsNamed()
{
    TempAgenda book;
    MemoryCardServer server;
    server.store("/libro/ok.vcf", card("Anna", {}, {}, {}, "uid-a"));
    // Neither of these is a usable contact card. Each must be named by its href among the
    // attention items, not imported, and left on the server.
    server.store("/libro/nome.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:x\r\nEND:VCARD\r\n");
    server.store("/libro/ics.vcf", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    const QStringList attention = sync(book, server);
    QCOMPARE(attention.size(), 2);
    QVERIFY(attention.join('\n').contains("/libro/nome.vcf"));
    QVERIFY(attention.join('\n').contains("/libro/ics.vcf"));
    QCOMPARE(book.rows(), (Rows{{"Anna", "", "", ""}}));
    QCOMPARE(server.cards.size(), 3);
}

void TestSync::randomEditsKeepEveryChange()
{
    // The rules as a user states them, kept beside the two sides: each contact is one person,
    // by a number; an edit here or there sets one field, and a sync makes both sides hold, for
    // each field, the latest value set on either side before it; a contact deleted on one side
    // and not changed on the other since the last sync is gone from both.
    // (Edits never touch the same field on both sides between two syncs: that is merged
    // above.)
    QRandomGenerator random(20260521);
    TempAgenda book;
    MemoryCardServer server;
    // `fields` is the expected row. `changedSinceSync` keeps deletions from meeting changes.
    // `setBy` keeps one side per field between syncs. `onlyOn` stops a contact not yet synced from
    // being edited on the side that lacks it.
    struct Person
    {
        QStringList fields;
        bool alive = true;
        bool changedSinceSync = false;
        // The side (1 here, 2 there) that set each field since the last sync.
        QMap<int, int> setBy;
        // The side a contact added since the last sync is on alone (1 here, 2 there), else 0.
        int onlyOn = 0;
    };
    QMap<int, Person> model;
    int next = 0;
    const auto hrefOf = [](int n) { return QStringLiteral("/libro/p%1.vcf").arg(n); };
    const auto uidOf = [](int n) { return QStringLiteral("p%1").arg(n); };
    // The server card holds name, phone and e-mail only. The address (index 1) stays empty
    // throughout.
    const auto serverCard = [&](int n) {
        const QStringList &f = model[n].fields;
        return card(f[0], f[2], f[3], {}, uidOf(n));
    };
    for (int step = 0; step < 60; ++step) {
        // With probability 1 in 6, every edit of the step adds a contact.
        const int what = random.bounded(6);
        QSet<QString> touchedHere;
        QSet<QString> touchedThere;
        for (int edit = 0; edit < 4; ++edit) {
            const bool here = random.bounded(2) == 0;
            const QList<int> alive = [&] {
                QList<int> list;
                for (auto it = model.cbegin(); it != model.cend(); ++it)
                    if (it->alive)
                        list << it.key();
                return list;
            }();
            // An addition also happens whenever no contact is alive.
            if (what == 0 || alive.isEmpty()) {
                const int n = next++;
                model[n] = {{QStringLiteral("Persona %1").arg(n), {}, QString::number(n), {}},
                            true,
                            true,
                            {},
                            here ? 1 : 2};
                if (here)
                    book.exec(QStringLiteral("INSERT INTO Rubrica (Nome, Telefono, UID) VALUES "
                                             "('Persona %1', '%1', 'p%1')")
                                  .arg(n));
                else
                    server.store(hrefOf(n), serverCard(n));
                continue;
            }
            const int n = alive[random.bounded(int(alive.size()))];
            const QString key = QString::number(n);
            // A contact is edited at most once per step, and never on the side it does not yet
            // exist on.
            if (touchedHere.contains(key) || touchedThere.contains(key) ||
                (model[n].onlyOn != 0 && model[n].onlyOn != (here ? 1 : 2)))
                continue;
            (here ? touchedHere : touchedThere).insert(key);
            // A deletion is only drawn for a contact unchanged since the last sync, since a
            // deletion against a change keeps the contact and the model would not match.
            if (random.bounded(5) == 0 && !model[n].changedSinceSync) {
                model[n].alive = false;
                if (here)
                    book.exec(QStringLiteral("DELETE FROM Rubrica WHERE UID = 'p%1'").arg(n));
                else
                    server.erase(server.cards.contains(hrefOf(n)) ? hrefOf(n) : [&] {
                        for (const auto &c : server.cards)
                            if (c.text.contains("UID:p" + key.toUtf8() + "\r\n"))
                                return c.href;
                        return QString();
                    }());
                continue;
            }
            // Only the phone (2) or the e-mail (3) is edited.
            const int field = random.bounded(2) == 0 ? 2 : 3;
            const int side = here ? 1 : 2;
            // The default is the acting side, so the edit is skipped only when the other side
            // already set this field since the last sync.
            if (model[n].setBy.value(field, side) != side)
                continue;
            model[n].setBy[field] = side;
            const QString value = QStringLiteral("v%1-%2").arg(step).arg(edit);
            model[n].fields[field] = value;
            model[n].changedSinceSync = true;
            if (here) {
                // The e-mail column name holds a hyphen, so it must be quoted as an SQL
                // identifier.
                book.exec(QStringLiteral("UPDATE Rubrica SET %1 = '%2' WHERE UID = 'p%3'")
                              .arg(field == 2 ? "Telefono" : "\"e-Mail\"", value, key));
            } else {
                QString href;
                for (const auto &c : std::as_const(server.cards))
                    if (c.text.contains("UID:p" + key.toUtf8() + "\r\n") ||
                        c.text.contains("UID:" + key.toUtf8()))
                        href = c.href;
                if (href.isEmpty())
                    href = hrefOf(n);
                QByteArray text = server.cards[href].text;
                VCardEdit editCard(text);
                // The current value is read from the card and passed as `was`, so the editor
                // replaces the right line.
                const std::optional<CardFields> now = CardFields::fromCard(text, nullptr, nullptr);
                editCard.setField(VCardEdit::Field(field), now->values[field], value);
                server.store(href, editCard.text());
            }
        }
        // One step in three skips the sync, so edits from several steps meet in one run.
        if (random.bounded(3) == 0)
            continue; // edits pile up before the next sync
        QVERIFY(sync(book, server).isEmpty());
        Rows expected;
        // After a sync both sides agree, so the per-sync bookkeeping starts over, and only live
        // contacts are expected.
        for (auto it = model.begin(); it != model.end(); ++it) {
            it->changedSinceSync = false;
            it->setBy.clear();
            it->onlyOn = 0;
            if (it->alive)
                expected << it->fields;
        }
        expected = sorted(expected);
        QCOMPARE(sorted(book.rows()), expected);
        QCOMPARE(serverRows(server), expected);
    }
}

// Provides `main` without a GUI application. The moc output is included because the test class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
