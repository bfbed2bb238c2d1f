// SPDX-License-Identifier: GPL-3.0-or-later
// Everything a contact brings beside the four fields stays with its record: kept through edits
// in the window's store, written back by the export, gone with the record.
#include "../formats/VCardEdit.h"
#include "../store/Database.h"
#include "../store/KeptDetails.h"
#include "../store/PlainRecordView.h"
#include "../store/Statement.h"
#include "../store/TableRecordset.h"
#include "support/ProgramRun.h"
#include "support/TempAgenda.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

Result tool(const QStringList &arguments, const QByteArray &input = {})
{
    return run(QStringLiteral(AGENDA_TOOL), arguments, input);
}

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(AGENDA_FIXTURES "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Types the text into a field of the book's first record and saves it, as the window does.
void typeAndSave(const QString &path, int field, const QString &text)
{
    PlainRecordView view(path);
    view.data.open();
    view.data.Recordset().Edit();
    view.fields()[field]->type(text);
    view.data.Recordset().Update();
}

// The rows of a new book that imported these cards; none when the import failed.
QList<QStringList> readBack(const QByteArray &cards)
{
    const TempAgenda book;
    if (tool({"import", "--db", book.path(), "--format", "vcard", "-"}, cards).code != 0)
        return {};
    return book.rows();
}

// The lines kept in the book, all records together; -1 when a record's do not read.
qint64 detailCount(const QString &path)
{
    Database db(path);
    Statement rows(db.handle(), "SELECT Righe FROM Dettagli");
    qint64 lines = 0;
    QList<KeptProperty> details;
    while (rows.step()) {
        if (!KeptDetails::decode(rows.utf8(0), details))
            return -1;
        lines += details.size();
    }
    return lines;
}

// Lines another program adds to every record's details.
void appendLines(const QString &path, const QStringList &lines)
{
    QList<KeptProperty> details;
    for (const QString &line : lines)
        details.append({KeptProperty::DetailOnly, {}, line.toUtf8(), 3});
    Database db(path);
    const QByteArray encoded = KeptDetails::encode(details);
    Statement(db.handle(), "UPDATE Dettagli SET Righe = Righe || ?1").bindUtf8(1, encoded).run();
}

// What the tool gives for a book, every way it gives it: the cards of both versions, the
// folder of cards, the check's report.
QStringList everyExport(const QString &path, const QString &folder)
{
    QStringList out;
    for (const char *version : {"3", "4"})
        out << tool({"export", "--db", path, "--format", "vcard", "--vcard-version", version}).out;
    QDir(folder).removeRecursively();
    tool({"export", "--db", path, "--vdir", folder});
    QDir cards(folder);
    for (const QString &name : cards.entryList(QDir::Files, QDir::Name)) {
        QFile card(cards.filePath(name));
        out << name << (card.open(QIODevice::ReadOnly) ? QString::fromUtf8(card.readAll()) : "");
    }
    const Result check = tool({"check", "--db", path});
    out << QString::number(check.code) << check.out;
    return out;
}

QStringList detailColumns(const QString &path)
{
    Database db(path);
    Statement columns(db.handle(), "SELECT name FROM pragma_table_info('Dettagli')");
    QStringList names;
    while (columns.step())
        names << columns.text(0);
    return names;
}

} // namespace

class TstKeptDetails : public QObject
{
    Q_OBJECT

private slots:
    // A rich card goes in, one field is edited through the store, and the card comes out as it
    // went in but for the lines of that field.
    void aRichCardComesBackWholeAfterAnEdit_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArrayList>("lines"); // replaced line, then its new form
        QTest::addColumn<QByteArray>("added");     // before END:VCARD
        QTest::newRow("no edit") << -1 << "" << QByteArrayList() << QByteArray();
        QTest::newRow("Telefono: the phone it came from, the other stays")
            << 2 << "+39 347 7654321"
            << QByteArrayList{"item1.TEL;TYPE=CELL,PREF:+39 333 1234567",
                              "item1.TEL;TYPE=CELL,PREF:+39 347 7654321"}
            << QByteArray();
        QTest::newRow("Telefono emptied: that phone goes with its label, the other stays")
            << 2 << ""
            << QByteArrayList{"item1.TEL;TYPE=CELL,PREF:+39 333 1234567\r\n", "",
                              "item1.X-ABLABEL:Personale\r\n", ""}
            << QByteArray();
        QTest::newRow("e-Mail") << 3 << "nuova@example.it"
                                << QByteArrayList{"EMAIL;TYPE=INTERNET,WORK,PREF:g.bianchi@"
                                                  "bianchi.example",
                                                  "EMAIL;TYPE=INTERNET,WORK,PREF:nuova@example.it"}
                                << QByteArray();
        QTest::newRow("Indirizzo: the address and its label")
            << 1 << "Corso Como 1, Milano"
            << QByteArrayList{"ADR;TYPE=HOME:;;Via Manzoni 12;Milano;MI;20121;Italia",
                              "ADR;TYPE=HOME:;;Corso Como 1\\, Milano;;;;",
                              "LABEL;TYPE=HOME:Via Manzoni 12\\n20121 Milano MI\\nItalia",
                              "LABEL;TYPE=HOME:Corso Como 1\\, Milano"}
            << QByteArray();
        QTest::newRow("Nome: the old structured name goes")
            << 0 << "Giulia Rossi"
            << QByteArrayList{"FN:Giulia Bianchi", "FN:Giulia Rossi",
                              "N:Bianchi;Giulia;Maria;Dott.;\r\n", ""}
            << QByteArray("N:Giulia Rossi;;;;\r\n");
    }
    void aRichCardComesBackWholeAfterAnEdit()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArray, added);
        const QByteArray card = fixture("rich-3.0.vcf");
        QVERIFY(!card.isEmpty());
        const TempAgenda agenda;
        const Result imported =
            tool({"import", "--db", agenda.path(), "--format", "vcard", "-"}, card);
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        QCOMPARE(agenda.rows(),
                 QList<QStringList>({{"Giulia Bianchi", "Via Manzoni 12\n20121 Milano MI\nItalia",
                                      "+39 333 1234567", "g.bianchi@bianchi.example"}}));
        if (field >= 0)
            typeAndSave(agenda.path(), field, typed);
        // Rows renumbered by another program change nothing.
        agenda.exec(QStringLiteral("VACUUM"));

        QByteArray expected = card;
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
            QVERIFY2(expected.contains(lines[i]), lines[i].constData());
            expected.replace(lines[i], lines[i + 1]);
        }
        expected.insert(expected.indexOf("END:VCARD"), added);
        const Result exported =
            tool({"export", "--db", agenda.path(), "--format", "vcard", "--vcard-version", "3"});
        QCOMPARE(exported.code, 0);
        QCOMPARE(exported.out.toUtf8(), expected);
    }

    // A card that says just what the four fields say keeps no details, and the export still
    // gives it back as it came; one parameter more and its lines are kept.
    void aCardOfTheFieldsAloneKeepsNoDetails_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<int>("version");
        QTest::addColumn<qint64>("details");
        QTest::addColumn<QByteArrayList>("lines"); // a line of the card, then its exported form
        const QByteArray head4 = "BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//QuindoloAgenda//"
                                 "agenda-tool//IT\r\nUID:urn:uuid:0f6e8a52-3c1d-4b7e-9a2f-"
                                 "6d5c4b3a2918\r\nFN:Anna Neri\r\nN:Anna Neri;;;;\r\n";
        const QByteArray head3 = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//QuindoloAgenda//"
                                 "agenda-tool//IT\r\nUID:0f6e8a52-3c1d-4b7e-9a2f-6d5c4b3a2918"
                                 "\r\nFN:Anna Neri\r\nN:Anna Neri;;;;\r\n";
        const QByteArray adr4 = "ADR;LABEL=\"Via Roma 1, Milano\":;;Via Roma 1\\, Milano;;;;\r\n";
        const QByteArray rest = "TEL:+39 02 1234567\r\nEMAIL:anna@example.it\r\nEND:VCARD\r\n";
        QTest::newRow("4.0 as written from the fields")
            << head4 + adr4 + rest << 4 << qint64(0) << QByteArrayList();
        QTest::newRow("3.0 as written from the fields")
            << head3 + "ADR:;;Via Roma 1\\, Milano;;;;\r\nLABEL:Via Roma 1\\, Milano\r\n" + rest
            << 3 << qint64(0) << QByteArrayList();
        // A card without the label we would write keeps its lines, and comes back without it.
        QTest::newRow("4.0 without the label that repeats the address")
            << head4 + "ADR:;;Via Roma 1\\, Milano;;;;\r\n" + rest << 4 << qint64(5)
            << QByteArrayList();
        QTest::newRow("4.0, TEL;TYPE=CELL: its lines are kept")
            << head4 + adr4 +
                   "TEL;TYPE=CELL:+39 02 1234567\r\nEMAIL:anna@example.it\r\n"
                   "END:VCARD\r\n"
            << 4 << qint64(5) << QByteArrayList();
        QTest::newRow("3.0, the name's parts: its lines are kept")
            << head3.chopped(17) + "N:Neri;Anna;;;\r\n" + rest << 3 << qint64(4)
            << QByteArrayList();
    }
    void aCardOfTheFieldsAloneKeepsNoDetails()
    {
        QFETCH(QByteArray, card);
        QFETCH(int, version);
        QFETCH(qint64, details);
        QFETCH(QByteArrayList, lines);
        const TempAgenda agenda;
        const Result imported =
            tool({"import", "--db", agenda.path(), "--format", "vcard", "-"}, card);
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        QCOMPARE(detailCount(agenda.path()), details);
        QByteArray expected = card;
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
            expected.replace(lines[i], lines[i + 1]);
        const Result exported = tool({"export", "--db", agenda.path(), "--format", "vcard",
                                      "--vcard-version", QString::number(version)});
        QCOMPARE(exported.code, 0);
        QCOMPARE(exported.out.toUtf8(), expected);
    }

    // Other people's readers find every detail in our cards, both versions.
    void peersReadTheKeptDetails_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // Each prints, as JSON, the values of the properties asked for; a picture as "picture".
        const char *vobject = R"(
import json, sys, vobject
card = next(vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()))
out = {}
for name in sys.argv[2:]:
    out[name] = ['picture' if name == 'PHOTO' else str(p.value)
                 for p in card.contents.get(name.lower(), [])]
print(json.dumps(out))
)";
        const char *textVcard = R"(
use strict; use warnings; use JSON::PP; use Text::vCard::Addressbook;
my ($file, @names) = @ARGV;
my ($card) = Text::vCard::Addressbook->new({source_file => $file})->vcards;
my %out;
for my $name (@names) {
    my $nodes = $card->get($name) || [];
    $out{$name} = [map { $name eq 'PHOTO' ? 'picture' : $_->value } @$nodes];
}
print JSON::PP->new->encode(\%out);
)";
        const char *sabre = R"(<?php
require_once 'Sabre/VObject/autoload.php';
$card = Sabre\VObject\Reader::read(file_get_contents($argv[1]));
$out = [];
foreach (array_slice($argv, 2) as $name) {
    $out[$name] = [];
    foreach ($card->select($name) as $property)
        $out[$name][] = $name === 'PHOTO' ? 'picture' : (string)$property->value;
}
echo json_encode($out);
)";
        for (const char *version : {"3", "4"}) {
            QTest::addRow("python3-vobject, %s.0", version)
                << version << "/usr/bin/python3" << QStringList{"-c", vobject};
            QTest::addRow("Perl Text::vCard, %s.0", version)
                << version << "/usr/bin/perl" << QStringList{"-e", textVcard};
            QTest::addRow("PHP sabre/vobject, %s.0", version)
                << version << "/usr/bin/php" << QStringList{"-r", QString(sabre).mid(6)};
        }
    }
    void peersReadTheKeptDetails()
    {
        QFETCH(QString, version);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QVERIFY2(QFile::exists(program), "./dev installs the peers");
        const TempAgenda agenda;
        // A note whose line breaks are CR LF and LF, as a phone's quoted-printable writes them
        // beside escapes: marked break by break, which other readers pass over.
        QByteArray card = fixture("rich-3.0.vcf");
        card.replace("NOTE:Preferisce essere chiamata dopo le 18\\, non il luned\xC3\xAC.",
                     "NOTE;ENCODING=QUOTED-PRINTABLE:Preferisce essere chiamata dopo le 18\\, "
                     "non il luned=C3=AC.=0D=0Aufficio\\nmai il sabato");
        QCOMPARE(tool({"import", "--db", agenda.path(), "--format", "vcard", "-"}, card).code, 0);
        const QString file = agenda.folder() + QStringLiteral("/rubrica.vcf");
        QCOMPARE(
            tool({"export", "--db", agenda.path(), "--vcard-version", version, "--output", file})
                .code,
            0);
        const QStringList names = {"FN",       "TEL",  "EMAIL",           "BDAY",
                                   "NICKNAME", "NOTE", "X-SOCIALPROFILE", "PHOTO"};
        // php -r takes no script file name: its arguments follow a "--".
        QStringList command = arguments;
        if (program.endsWith(QLatin1StringView("php")))
            command << QStringLiteral("--");
        else if (program.endsWith(QLatin1StringView("perl")))
            command << QStringLiteral("--");
        const Result read = run(program, command + QStringList{file} + names);
        QVERIFY2(read.code == 0, qPrintable(read.err));
        const QJsonObject found = QJsonDocument::fromJson(read.out.toUtf8()).object();
        const auto values = [&](const char *name) {
            QStringList list;
            for (const QJsonValue &value : found.value(QLatin1String(name)).toArray())
                list << value.toString();
            list.sort();
            return list;
        };
        QCOMPARE(values("FN"), QStringList{"Giulia Bianchi"});
        QCOMPARE(values("TEL"), QStringList({"+39 02 7654321", "+39 333 1234567"}));
        QCOMPARE(values("EMAIL"), QStringList({"g.bianchi@bianchi.example", "giulia@example.it"}));
        QCOMPARE(values("BDAY"), QStringList{"1985-04-12"});
        QCOMPARE(values("NICKNAME"), QStringList{"Giuli"});
        // Some readers leave the escapes as they are: a break is "\n" to all of them.
        QCOMPARE(values("NOTE").size(), 1);
        QString note = values("NOTE").value(0);
        note.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        QVERIFY2(note.startsWith(QStringLiteral("Preferisce essere chiamata")), qPrintable(note));
        QVERIFY2(note.endsWith(QStringLiteral(".\nufficio\nmai il sabato")), qPrintable(note));
        QCOMPARE(values("X-SOCIALPROFILE"), QStringList{"https://twitter.com/giulia"});
        QCOMPARE(values("PHOTO"), QStringList{"picture"});
    }

    // Cards read the way their writers meant them; what cannot be read is named, and spoils no
    // more than its own card.
    void cardsAreReadAsTheirWritersMeantThem_data()
    {
        QTest::addColumn<QByteArray>("cards");
        QTest::addColumn<QList<QStringList>>("records");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reported");
        const QByteArray v3 = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        const QByteArray v21 = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
        const QByteArray end = "END:VCARD\r\n";
        QTest::newRow("a line that is no property")
            << v3 +
                   "FN:Holmes\r\nADR:;;221B Baker Street;London;;NW1;UK\r\n"
                   "221B,Baker Street;London\r\nTEL:123\r\n" +
                   end
            << QList<QStringList>{{"Holmes", "221B Baker Street, London, NW1, UK", "123", ""}} << 0
            << "Record 1 (riga 1): riga 5 ignorata: non è né una proprietà né la continuazione "
               "di quella prima (\"221B,Baker Street;London\").";
        QTest::newRow("a value not in its character set spoils its own card only")
            << v21 + "FN:Guasta\r\nORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ditta =FF=FE\r\n" +
                   end + v21 + "FN:Buona\r\nTEL:456\r\n" + end
            << QList<QStringList>{{"Buona", "", "456", ""}} << 1 << "Record 1 (riga 1) scartato:";
        QTest::newRow("N lists joined with spaces")
            << v3 + "N:Doe;John,Paul;;;\r\n" + end << QList<QStringList>{{"John Paul Doe"}} << 0
            << "";
        QTest::newRow("N without FN keeps every part")
            << v3 + "N:Rossi;Mario;Giuseppe;Dott.;Jr.\r\n" + end
            << QList<QStringList>{{"Dott. Mario Giuseppe Rossi Jr."}} << 0 << "";
        QTest::newRow("2.1 escapes as 3.0")
            << v21 + "FN:Public\\, Esq.\r\nLABEL:Via Roma 1\\nMilano\r\nNOTE:C:\\dati\r\n" + end
            << QList<QStringList>{{"Public, Esq.", "Via Roma 1\nMilano"}} << 0 << "";
        QTest::newRow("quoted-printable soft break across a fold")
            << v21 + "FN:Anna\r\nADR;ENCODING=QUOTED-PRINTABLE:;;Aa=\r\n ch=\r\n en;;;;\r\n" + end
            << QList<QStringList>{{"Anna", "Aachen"}} << 0 << "";
        QTest::newRow("an unknown version is said")
            << QByteArray("BEGIN:VCARD\r\nVERSION:4.2\r\nFN:Futura\r\n") + end
            << QList<QStringList>{{"Futura"}} << 0
            << "Record 1 (riga 1): riga 2: VERSION:4.2 non è una versione vCard conosciuta "
               "(2.1, 3.0, 4.0): la scheda è letta come 4.0.";
        QTest::newRow("no name: the e-mail, else the phone")
            << v3 + "TEL:02 222\r\nEMAIL:solo@example.it\r\n" + end + v3 + "TEL:03 333\r\n" + end
            << QList<QStringList>{{"solo@example.it", "", "02 222", "solo@example.it"},
                                  {"03 333", "", "03 333", ""}}
            << 0 << "Record 2 (riga 6): senza nome, chiamato con il suo telefono \"03 333\".";
    }
    void cardsAreReadAsTheirWritersMeantThem()
    {
        QFETCH(QByteArray, cards);
        QFETCH(QList<QStringList>, records);
        QFETCH(int, code);
        QFETCH(QString, reported);
        const TempAgenda agenda;
        const Result imported =
            tool({"import", "--db", agenda.path(), "--format", "vcard", "-"}, cards);
        QCOMPARE(imported.code, code);
        QVERIFY2(imported.out.contains(reported), qPrintable(imported.out));
        QList<QStringList> expected;
        for (QStringList record : records) {
            while (record.size() < 4)
                record << QString();
            expected << record;
        }
        QCOMPARE(agenda.rows(), expected);
    }

    // A line break goes out and comes back as the file had it, CR LF, LF or CR, each break as
    // it was where a value mixes them, in the four fields and in the kept details alike, through
    // an edit of another field in the window's store; other readers see a plain "\n".
    void lineBreaksComeBackAsTheFileHadThem_data()
    {
        QTest::addColumn<QByteArray>("card"); // a CSV file where it does not begin as a card
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("note"); // the NOTE line as our 4.0 export writes it
        const QByteArray begin = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Carla\r\n";
        const QByteArray begin3 = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carla\r\n";
        QTest::newRow("quoted-printable CR LF")
            << begin + "ADR;ENCODING=QUOTED-PRINTABLE:;;Via Roma 1=0D=0APiano 2;;;;\r\n"
                       "NOTE;ENCODING=QUOTED-PRINTABLE:prima=0D=0Aseconda\r\nEND:VCARD\r\n"
            << "Via Roma 1\r\nPiano 2" << QByteArray("NOTE;X-LINEBREAK=CRLF:prima\\nseconda");
        QTest::newRow("quoted-printable LF")
            << begin + "ADR;ENCODING=QUOTED-PRINTABLE:;;Via Roma 1=0APiano 2;;;;\r\n"
                       "NOTE;ENCODING=QUOTED-PRINTABLE:prima=0Aseconda\r\nEND:VCARD\r\n"
            << "Via Roma 1\nPiano 2" << QByteArray("NOTE:prima\\nseconda");
        QTest::newRow("2.1: quoted-printable CR LF beside an escaped LF")
            << begin + "ADR;ENCODING=QUOTED-PRINTABLE:;;Via Roma 1=0D=0APiano 2\\nInterno 3;;;;\r\n"
                       "NOTE;ENCODING=QUOTED-PRINTABLE:a=0Ab=0D=0Ac=0D=0Ad\r\nEND:VCARD\r\n"
            << "Via Roma 1\r\nPiano 2\nInterno 3"
            << QByteArray("NOTE;X-LINEBREAK=LF,CRLF:a\\nb\\nc\\nd");
        QTest::newRow("3.0: quoted-printable CR LF beside escaped LFs, a lone CR")
            << begin3 + "ADR;ENCODING=QUOTED-PRINTABLE:;;Via Roma 1\\nPiano 2=0D=0AInterno 3;"
                        "Milano=0DMI;;;\r\n"
                        "NOTE;ENCODING=QUOTED-PRINTABLE:a=0Db\\nc\r\nEND:VCARD\r\n"
            << "Via Roma 1\nPiano 2\r\nInterno 3, Milano\rMI"
            << QByteArray("NOTE;X-LINEBREAK=CR,LF:a\\nb\\nc");
        QTest::newRow("our earlier export, CR LF marked")
            << begin3 + "ADR;X-LINEBREAK=CRLF:;;Via Roma 1\\nPiano 2\\nInterno 3;;;;\r\n"
                        "LABEL;X-LINEBREAK=CRLF:Via Roma 1\\nPiano 2\\nInterno 3\r\n"
                        "NOTE;X-LINEBREAK=CRLF:prima\\nseconda\r\nEND:VCARD\r\n"
            << "Via Roma 1\r\nPiano 2\r\nInterno 3"
            << QByteArray("NOTE;X-LINEBREAK=CRLF:prima\\nseconda");
        QTest::newRow("Google CSV, cells of CR LF and LF")
            << QByteArray("Name,Address 1 - Formatted,Notes\r\nCarla,\"Via Roma 1\r\nPiano 2\n"
                          "Interno 3\",\"prima\nseconda\r\nterza\"\r\n")
            << "Via Roma 1\r\nPiano 2\nInterno 3"
            << QByteArray("NOTE;X-LINEBREAK=LF,CRLF:prima\\nseconda\\nterza");
    }
    void lineBreaksComeBackAsTheFileHadThem()
    {
        QFETCH(QByteArray, card);
        QFETCH(QString, address);
        QFETCH(QByteArray, note);
        const TempAgenda first;
        const QString format = card.startsWith("BEGIN:") ? "vcard" : "csv";
        QCOMPARE(tool({"import", "--db", first.path(), "--format", format, "-"}, card).code, 0);
        QCOMPARE(first.rows(), QList<QStringList>({{"Carla", address, "", ""}}));
        typeAndSave(first.path(), 2, QStringLiteral("0521 000000"));
        QCOMPARE(first.rows(), QList<QStringList>({{"Carla", address, "0521 000000", ""}}));
        // Each way out: one file of each version, and a folder of cards.
        const auto exported = [](const TempAgenda &book, const char *version) {
            if (QByteArrayView(version) != "vdir")
                return tool({"export", "--db", book.path(), "--format", "vcard", "--vcard-version",
                             version})
                    .out.toUtf8();
            const QString folder = book.folder() + QStringLiteral("/schede");
            if (tool({"export", "--db", book.path(), "--vdir", folder}).code != 0)
                return QByteArray();
            const QStringList cards = QDir(folder).entryList({"*.vcf"}, QDir::Files);
            QFile file(folder + QLatin1Char('/') + cards.value(0));
            return cards.size() == 1 && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                       : QByteArray();
        };
        for (const char *version : {"3", "4", "vdir"}) {
            const QByteArray out = exported(first, version);
            QVERIFY2(out.contains("END:VCARD"), version);
            if (QByteArrayView(version) == "4")
                QVERIFY2(out.contains("\r\n" + note + "\r\n"), out.constData());
            const TempAgenda second;
            QCOMPARE(tool({"import", "--db", second.path(), "--format", "vcard", "-"}, out).code,
                     0);
            QCOMPARE(second.rows(), first.rows());
            QCOMPARE(exported(second, version), out);
        }
    }

    // Every filled cell of another program's CSV export is in the four fields or, kept, in our
    // vCard export; the summary says what was kept.
    void noCsvColumnIsDropped_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *file :
             {"google.csv", "google-new.csv", "outlook.csv", "outlook-en.csv", "outlook-it.csv",
              "outlook-primary.csv", "thunderbird-en.csv", "thunderbird-it.csv"})
            QTest::newRow(file) << file;
    }
    void noCsvColumnIsDropped()
    {
        QFETCH(QString, file);
        const TempAgenda agenda;
        const QString path = QStringLiteral(AGENDA_FIXTURES "/") + file;
        QCOMPARE(tool({"import", "--db", agenda.path(), path}).code, 0);
        const Result exported =
            tool({"export", "--db", agenda.path(), "--format", "vcard", "--vcard-version", "3"});
        QCOMPARE(exported.code, 0);
        // The cards as text: lines unfolded, escapes undone.
        QString cards = exported.out;
        cards.replace(QStringLiteral("\r\n "), QString());
        cards.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        cards.replace(QStringLiteral("\\,"), QStringLiteral(","));
        cards.replace(QStringLiteral("\\;"), QStringLiteral(";"));
        // Every filled cell but Google's types, which go into the properties' TYPE; each value
        // of a cell that holds several.
        const char *cells = R"(
import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
try:
    text = raw.decode('utf-8-sig')
except UnicodeDecodeError:
    text = raw.decode('cp1252')
rows = list(csv.reader(text.splitlines(True)))
values = []
for row in rows[1:]:
    for name, cell in zip(rows[0], row):
        if cell.strip() and not name.endswith((' - Type', ' - Label')):
            values += [v.strip() for v in cell.split(' ::: ')]
print(json.dumps(values))
)";
        const Result listed = run(QStringLiteral("/usr/bin/python3"), {"-c", cells, path});
        QVERIFY2(listed.code == 0, qPrintable(listed.err));
        const QJsonArray values = QJsonDocument::fromJson(listed.out.toUtf8()).array();
        QVERIFY(!values.isEmpty());
        for (const QJsonValue &value : values) {
            QString text = value.toString();
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            QVERIFY2(cards.contains(text), qPrintable(text + QStringLiteral(" in\n") + cards));
        }
    }

    // Google's "* " marks the main value and its labels are the other values' types; --report
    // says where each value went.
    void theReportSaysWhatWentWhere()
    {
        const TempAgenda agenda;
        const QString report = agenda.folder() + QStringLiteral("/resoconto.txt");
        const QByteArray csv = "First Name,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,"
                               "Phone 2 - Value,E-mail 1 - Type,E-mail 1 - Value,Colore\r\n"
                               "Anna,Work,02 111,* Mobile,333 222,* Home,anna@example.it,blu\r\n";
        const Result imported = tool(
            {"import", "--db", agenda.path(), "--format", "csv", "--report", report, "-"}, csv);
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        QCOMPARE(agenda.rows(), QList<QStringList>({{"Anna", "", "333 222", "anna@example.it"}}));
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("Record 1 (riga 2) \"Anna\": aggiunto\n"
                                "  conservato \u2190 N\n"
                                "  conservato \u2190 TEL;TYPE=WORK,VOICE\n"
                                "  conservato \u2190 X-COLORE;X-COLONNA=\"Colore\"\n"
                                "  Nome \u2190 colonna First Name\n"
                                "  Telefono \u2190 colonna Phone 2 - Value\n"
                                "  e-Mail \u2190 colonna E-mail 1 - Value\n"));
        const Result exported = tool({"export", "--db", agenda.path(), "--format", "vcard"});
        for (const char *line :
             {"\r\nTEL;TYPE=WORK,VOICE:02 111\r\n", "\r\nX-COLORE;X-COLONNA=\"Colore\":blu\r\n",
              "\r\nTEL;TYPE=CELL;PREF=1:333 222\r\n"})
            QVERIFY2(exported.out.contains(QLatin1StringView(line)), qPrintable(exported.out));
    }

    // The kind of the phone and of the e-mail the fields show (a card's TYPE, Google's label,
    // Outlook's column) goes out with them, and stays when the field is edited in the window's
    // store: the edit replaces the value only. A label of the user's own goes beside its value.
    void aLabelStaysWithItsValue_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArrayList>("lines"); // lines of the 3.0 export after the edit
        QTest::newRow("Google CSV, the main phone")
            << "csv"
            << QByteArray("First Name,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - "
                          "Value\r\nAnna,Work,02 111,* Mobile,333 222\r\n")
            << 2 << "333 999"
            << QByteArrayList{"TEL;TYPE=CELL,PREF:333 999", "TEL;TYPE=WORK,VOICE:02 111"};
        QTest::newRow("Google CSV, e-mail labels, one cell of two, one of the user's own")
            << "csv"
            << QByteArray("First Name,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - "
                          "Value\r\nAnna,* Work,anna@lavoro.example ::: anna@ditta.example,"
                          "Università,anna@uni.example\r\n")
            << 3 << "anna@nuova.example"
            << QByteArrayList{"EMAIL;TYPE=INTERNET,WORK,PREF:anna@nuova.example",
                              "EMAIL;TYPE=INTERNET,WORK:anna@ditta.example",
                              "EMAIL;TYPE=INTERNET,X-Università:anna@uni.example"};
        QTest::newRow("Google CSV, phones under the user's own labels, the shown one bare")
            << "csv"
            << QByteArray("First Name,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - "
                          "Value\r\nAnna,Nonna,0521 000,Zia,0521 222\r\n")
            << 2 << "0521 111"
            << QByteArrayList{"TEL:0521 111\r\nX-ABLABEL:Nonna",
                              "item1.TEL;TYPE=VOICE:0521 222\r\nitem1.X-ABLABEL:Zia"};
        QTest::newRow("Outlook CSV, the column's kind")
            << "csv"
            << QByteArray("First Name,Last Name,Mobile Phone,E-mail Address\r\n"
                          "Sara,Conti,+39 340 1,sara@example.it\r\n")
            << 2 << "+39 340 2"
            << QByteArrayList{"TEL;TYPE=CELL:+39 340 2", "EMAIL:sara@example.it"};
        QTest::newRow("vCard 3.0, EMAIL;TYPE=WORK")
            << "vcard"
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nEMAIL;TYPE=WORK:a@ditta.example"
                          "\r\nEMAIL;TYPE=HOME:a@casa.example\r\nEND:VCARD\r\n")
            << 3 << "a@nuova.example"
            << QByteArrayList{"EMAIL;TYPE=WORK:a@nuova.example", "EMAIL;TYPE=HOME:a@casa.example"};
        QTest::newRow("vCard 2.1, TEL;CELL")
            << "vcard"
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Anna\r\nTEL;CELL;PREF:333 1\r\n"
                          "TEL;HOME:02 1\r\nEND:VCARD\r\n")
            << 2 << "333 2"
            << QByteArrayList{"TEL;TYPE=CELL;TYPE=PREF:333 2", "TEL;TYPE=HOME:02 1"};
        QTest::newRow("vCard 3.0, a number typed with a comma is no text")
            << "vcard"
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nTEL;TYPE=WORK:02 1\r\n"
                          "END:VCARD\r\n")
            << 2 << "02 1234, int. 5" << QByteArrayList{"TEL;TYPE=WORK:02 1234, int. 5"};
    }
    void aLabelStaysWithItsValue()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, input);
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QByteArrayList, lines);
        const TempAgenda agenda;
        const Result imported =
            tool({"import", "--db", agenda.path(), "--format", format, "-"}, input);
        QVERIFY2(imported.code == 0, qPrintable(imported.out + imported.err));
        typeAndSave(agenda.path(), field, typed);
        const Result exported =
            tool({"export", "--db", agenda.path(), "--format", "vcard", "--vcard-version", "3"});
        QCOMPARE(exported.code, 0);
        for (const QByteArray &line : lines)
            QVERIFY2(exported.out.toUtf8().contains("\r\n" + line + "\r\n"),
                     qPrintable(line + " in\n" + exported.out));
        // The card read back shows what the window showed.
        QCOMPARE(readBack(exported.out.toUtf8()), agenda.rows());
    }

    // A 3.0 phone number is written as the number it is, and comes back the same.
    void aPhoneNumberIsNoText()
    {
        const QString phone = QStringLiteral("02 1234, int. 5; chiedere di Anna");
        const TempAgenda agenda({{"Anna", "", phone}});
        const Result exported =
            tool({"export", "--db", agenda.path(), "--format", "vcard", "--vcard-version", "3"});
        QVERIFY2(exported.out.contains(QStringLiteral("\r\nTEL:") + phone + "\r\n"),
                 qPrintable(exported.out));
        const TempAgenda again;
        QCOMPARE(
            tool({"import", "--db", again.path(), "--format", "vcard", "-"}, exported.out.toUtf8())
                .code,
            0);
        QCOMPARE(again.rows(), agenda.rows());
    }

    // The window's Elimina takes the details; those of a record another program deleted are
    // reported by check and removed by its repair.
    void detailsGoWithTheirRecord()
    {
        const TempAgenda agenda;
        const QByteArray cards = fixture("rich-3.0.vcf") +
                                 "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Altra\r\nNOTE:una nota\r\n"
                                 "END:VCARD\r\n";
        QCOMPARE(tool({"import", "--db", agenda.path(), "--format", "vcard", "-"}, cards).code, 0);
        QCOMPARE(detailCount(agenda.path()), 19);
        {
            PlainRecordView view(agenda.path());
            view.data.open();
            QCOMPARE(view.nome.text(), QStringLiteral("Altra"));
            view.data.Recordset().Delete();
        }
        QCOMPARE(detailCount(agenda.path()), 17);
        QCOMPARE(tool({"check", "--db", agenda.path()}).code, 0);

        agenda.exec(QStringLiteral("DELETE FROM Rubrica"));
        const Result check = tool({"check", "--db", agenda.path()});
        QCOMPARE(check.code, 1);
        QVERIFY2(
            check.out.contains(QStringLiteral("17 dettagli conservati (UID 5d0c2f9e-8a51-4c3b-9a0e-"
                                              "2b7f1c4d6e81) non hanno più il loro record")),
            qPrintable(check.out));
        const Result repair = tool({"check", "--db", agenda.path(), "--repair"});
        QVERIFY2(repair.out.contains(
                     QStringLiteral("Dettagli rimossi perché il loro record non c'è più: 17.")),
                 qPrintable(repair.out));
        QCOMPARE(detailCount(agenda.path()), 0);
        QCOMPARE(tool({"check", "--db", agenda.path()}).code, 0);
    }

    // Details written into the book by another program cannot forge cards or break lines.
    void aForeignDetailCannotForgeACard()
    {
        const TempAgenda agenda;
        QCOMPARE(tool({"import", "--db", agenda.path(), "--format", "vcard", "-"},
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nNOTE:vera\r\nEND:VCARD\r\n")
                     .code,
                 0);
        appendLines(agenda.path(),
                    {"NOTE:x\r\nEND:VCARD\r\nBEGIN:VCARD", "END:VCARD", "senza due punti"});
        const Result exported = tool({"export", "--db", agenda.path(), "--format", "vcard"});
        QCOMPARE(exported.code, 0);
        QCOMPARE(exported.out.count(QStringLiteral("BEGIN:VCARD")), 1);
        QCOMPARE(exported.out.count(QStringLiteral("END:VCARD")), 1);
        QVERIFY(exported.out.contains(QStringLiteral("\r\nNOTE:vera\r\n")));
        QVERIFY(!exported.out.contains(QStringLiteral("senza due punti")));
    }

    // A line whose value is in another character set has bytes that were never read as UTF-8:
    // the book holds it as text, and the export writes it as UTF-8, folded between
    // characters, any byte that is no character read as U+FFFD.
    void aLineInAnotherCharacterSetIsKeptAsText_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QByteArray>("value"); // as the export writes it, unfolded
        const QByteArray notUtf8(90, '\x80');
        QTest::newRow("2.1 picture")
            << "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Foto\r\nPHOTO;ENCODING=BASE64;CHARSET=ISO-8859-1;"
               "X-NOTA=" +
                   notUtf8 + ":QUJD\r\nEND:VCARD\r\n"
            << QByteArray("QUJD");
        QTest::newRow("3.0 quoted-printable")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Foto\r\nNOTE;ENCODING=QUOTED-PRINTABLE;"
               "CHARSET=ISO-8859-1;X-NOTA=" +
                   notUtf8 + ":caf=E9\r\nEND:VCARD\r\n"
            << QByteArray("caf\xC3\xA9");
    }
    void aLineInAnotherCharacterSetIsKeptAsText()
    {
        QFETCH(QByteArray, card);
        QFETCH(QByteArray, value);
        const TempAgenda agenda;
        QCOMPARE(tool({"import", "--db", agenda.path(), "--format", "vcard", "-"}, card).code, 0);
        {
            Database db(agenda.path());
            Statement rows(db.handle(), "SELECT Righe FROM Dettagli");
            QVERIFY(rows.step());
            QVERIFY(rows.utf8(0).isValidUtf8());
        }
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("schede.vcf"));
        QCOMPARE(
            tool({"export", "--db", agenda.path(), "--format", "vcard", "--output", path}).code, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(written.isValidUtf8());
        const QByteArray unfolded = QByteArray(written).replace("\r\n ", "");
        QVERIFY2(unfolded.contains("\xEF\xBF\xBD") && unfolded.contains(value) &&
                     unfolded.contains("\r\nFN:Foto\r\n"),
                 written.constData());
    }

    // Every line and field text comes back from the book as it went in, whatever its length
    // and characters (the lengths are of UTF-8 bytes, not of characters).
    void keptLinesComeBackAsTheyWent()
    {
        const QList<KeptProperty> details = {
            {KeptProperty::Nome, QStringLiteral("Nicolò"), QStringLiteral("FN:Nicolò").toUtf8(), 4},
            {KeptProperty::DetailOnly,
             {},
             (QStringLiteral("NOTE:") + QString(3333, u'x')).toUtf8(),
             3},
            {KeptProperty::FollowsNome, QStringLiteral("Nicolò"),
             QStringLiteral("N:Nicol\u00f2 \U0001F600;;;;").toUtf8(), 3},
            {KeptProperty::Telefono, QStringLiteral("0"), QStringLiteral("TEL:0").toUtf8(), 4},
            {KeptProperty::DetailOnly,
             {},
             QStringLiteral("X-EMOJI:\U0001F600\U0001F600").toUtf8(),
             4},
        };
        QList<KeptProperty> read;
        QVERIFY(KeptDetails::decode(KeptDetails::encode(details), read));
        QCOMPARE(read.size(), details.size());
        for (qsizetype i = 0; i < details.size(); ++i) {
            QCOMPARE(read[i].field, details[i].field);
            QCOMPARE(read[i].fieldText, details[i].fieldText);
            QCOMPARE(read[i].line, details[i].line);
            QCOMPARE(read[i].version, details[i].version);
        }
    }

    // Details another program wrote in a form that does not read are damage: the export gives
    // the record with its four fields and says so, check names them and its repair removes
    // them, and nothing is read past a value's end.
    void damagedDetailsAreReportedNeverRead_data()
    {
        QTest::addColumn<QByteArray>("value");
        // Each line: field, version, then the field's text and the line, each length:bytes.
        QTest::newRow("a length past the end") << QByteArray("030:999:NOTE:x");
        QTest::newRow("a length of too many digits") << QByteArray("030:99999999999:N");
        QTest::newRow("a line cut short") << QByteArray("030:6:NOTE:03");
        QTest::newRow("no colon") << QByteArray("030:6NOTE:x");
        QTest::newRow("a field unknown") << QByteArray("930:6:NOTE:x");
        QTest::newRow("a version unknown") << QByteArray("070:6:NOTE:x");
        QTest::newRow("a number") << QByteArray();
    }
    void damagedDetailsAreReportedNeverRead()
    {
        QFETCH(QByteArray, value);
        const TempAgenda agenda;
        QCOMPARE(tool({"import", "--db", agenda.path(), "--format", "vcard", "-"},
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nTEL:02 1\r\nNOTE:vera\r\n"
                      "END:VCARD\r\n")
                     .code,
                 0);
        {
            Database db(agenda.path());
            // Bound as the bytes they are, cut from a larger buffer: a reader past the value's
            // end would find the rest.
            const QByteArray around = value + "030:12:NOTE:oltre";
            Statement set(db.handle(), value.isEmpty() ? "UPDATE Dettagli SET Righe = 42"
                                                       : "UPDATE Dettagli SET Righe = ?1");
            if (!value.isEmpty())
                set.bindBlob(1, around.constData(), value.size());
            set.run();
        }
        const Result exported = tool({"export", "--db", agenda.path(), "--format", "vcard"});
        QCOMPARE(exported.code, 1);
        QVERIFY2(exported.out.contains(QStringLiteral("\r\nFN:Anna\r\n")) &&
                     exported.out.contains(QStringLiteral("\r\nTEL:02 1\r\n")) &&
                     !exported.out.contains(QStringLiteral("NOTE")),
                 qPrintable(exported.out));
        QVERIFY2(exported.err.contains(QStringLiteral("con i soli quattro campi")),
                 qPrintable(exported.err));
        const Result check = tool({"check", "--db", agenda.path()});
        QCOMPARE(check.code, 1);
        QVERIFY2(check.out.contains(QStringLiteral("sono danneggiati")), qPrintable(check.out));
        const Result repair = tool({"check", "--db", agenda.path(), "--repair"});
        QVERIFY2(repair.out.contains(QStringLiteral("Dettagli danneggiati rimossi")),
                 qPrintable(repair.out));
        QCOMPARE(detailCount(agenda.path()), 0);
        QCOMPARE(tool({"check", "--db", agenda.path()}).code, 0);
        QCOMPARE(agenda.rows(), QList<QStringList>({{"Anna", "", "02 1", ""}}));
    }

    // A book whose details are in the earlier layout, a row per line, made here by plain SQL:
    // opened, it is upgraded in one transaction to a row per record, and gives every export,
    // the edit of a field and the check exactly as before; an upgrade that fails leaves it as
    // it was, still read whole.
    void aBookOfTheEarlierLayoutIsUpgraded()
    {
        const TempAgenda agenda({{"Anna", "", "02 1"}, {"Bruno", "Via Po 1"}});
        // Every row gets its UID.
        QCOMPARE(tool({"check", "--db", agenda.path(), "--repair"}).code, 0);
        agenda.exec(QStringLiteral(
            "DROP TABLE Dettagli;"
            "CREATE TABLE Dettagli (UID TEXT NOT NULL, Posto INTEGER NOT NULL, Campo INTEGER NOT "
            "NULL DEFAULT 0, Testo TEXT, Riga TEXT NOT NULL, Versione INTEGER NOT NULL DEFAULT 3, "
            "PRIMARY KEY (UID, Posto)) WITHOUT ROWID;"
            // Added out of their order; a place may be missing.
            "INSERT INTO Dettagli SELECT UID, 9, 0, NULL, 'item1.X-ABLABEL:Zia', 3 FROM Rubrica "
            "WHERE Nome = 'Anna';"
            "INSERT INTO Dettagli SELECT UID, 1, 1, 'Anna', 'FN:Anna', 3 FROM Rubrica WHERE "
            "Nome = 'Anna';"
            "INSERT INTO Dettagli SELECT UID, 2, 5, 'Anna', 'N:Rossi;Anna;;;', 3 FROM Rubrica "
            "WHERE Nome = 'Anna';"
            "INSERT INTO Dettagli SELECT UID, 3, 3, '02 1', 'TEL:02 1', 3 FROM Rubrica WHERE "
            "Nome = 'Anna';"
            "INSERT INTO Dettagli SELECT UID, 4, 0, NULL, 'X-ABLABEL:Nonna', 3 FROM Rubrica "
            "WHERE Nome = 'Anna';"
            "INSERT INTO Dettagli SELECT UID, 5, 0, '', 'PHOTO:data:image/png;base64,AAAA', 4 "
            "FROM Rubrica WHERE Nome = 'Anna';"
            "INSERT INTO Dettagli SELECT UID, 8, 0, NULL, 'item1.TEL;TYPE=CELL:333 2', 3 FROM "
            "Rubrica WHERE Nome = 'Anna';"
            // Another program's line, and lines whose record is gone.
            "INSERT INTO Dettagli SELECT UID, 1, 0, NULL, 'NOTE:aggiunta', 3 FROM Rubrica "
            "WHERE Nome = 'Bruno';"
            "INSERT INTO Dettagli VALUES ('perduto', 1, 0, NULL, 'NOTE:sola', 3), "
            "('perduto', 2, 0, NULL, 'NOTE:sola 2', 3);"));
        // Export and check read without writing, in the earlier layout.
        const QString folder = agenda.folder() + QStringLiteral("/schede");
        const QStringList before = everyExport(agenda.path(), folder);
        QVERIFY2(before[0].contains(QStringLiteral(
                     "\r\nFN:Anna\r\nN:Rossi;Anna;;;\r\nTEL:02 1\r\nX-ABLABEL:Nonna\r\n"
                     "PHOTO;ENCODING=b;TYPE=PNG:AAAA\r\nitem1.TEL;TYPE=CELL:333 2\r\n"
                     "item1.X-ABLABEL:Zia\r\n")),
                 qPrintable(before[0]));
        QVERIFY(before.last().contains(QStringLiteral("2 dettagli conservati (UID perduto)")));
        QCOMPARE(detailColumns(agenda.path()).size(), 6);

        // A copy whose upgrade fails at its last step (a view of another program stands in the
        // way) is left as it was, and still gives every card whole.
        const QString failing = agenda.folder() + QStringLiteral("/fallita/Agenda.mdb");
        QVERIFY(QDir().mkpath(agenda.folder() + QStringLiteral("/fallita")));
        QVERIFY(QFile::copy(agenda.path(), failing));
        {
            Database db(failing);
            Statement(db.handle(), "CREATE VIEW Conta AS SELECT count(*) FROM Dettagli").run();
        }
        const auto bytesOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray failingBefore = bytesOf(failing);
        {
            PlainRecordView view(failing);
            view.data.open();
        }
        QCOMPARE(bytesOf(failing), failingBefore);
        QCOMPARE(everyExport(failing, folder).mid(0, 2), before.mid(0, 2));

        // Opened by the window's store: upgraded, the schema's version raised (what a check of
        // the schema remembers goes with it), and everything reads as before.
        const auto schemaVersion = [&] {
            Database db(agenda.path());
            Statement version(db.handle(), "PRAGMA schema_version");
            return version.step() ? version.integer(0) : -1;
        };
        const qint64 versionBefore = schemaVersion();
        {
            PlainRecordView view(agenda.path());
            view.data.open();
        }
        QVERIFY(schemaVersion() > versionBefore);
        QCOMPARE(detailColumns(agenda.path()), QStringList({"UID", "Righe"}));
        QCOMPARE(detailCount(agenda.path()), 10);
        QCOMPARE(everyExport(agenda.path(), folder), before);

        // An edit of the phone rewrites its line; cleared, the phone takes its label with it
        // and the other phone keeps its own.
        typeAndSave(agenda.path(), 2, QStringLiteral("02 9"));
        QString expected = before[0];
        expected.replace(QStringLiteral("TEL:02 1\r\n"), QStringLiteral("TEL:02 9\r\n"));
        QCOMPARE(everyExport(agenda.path(), folder)[0], expected);
        typeAndSave(agenda.path(), 2, QString());
        expected.replace(QStringLiteral("TEL:02 9\r\nX-ABLABEL:Nonna\r\n"), QString());
        QCOMPARE(everyExport(agenda.path(), folder)[0], expected);

        // Lines another program adds to the new table (to every row) are read with the others.
        appendLines(agenda.path(), {"NOTE:poi"});
        QVERIFY(everyExport(agenda.path(), folder)[0].contains(
            QStringLiteral("item1.X-ABLABEL:Zia\r\nNOTE:poi\r\n")));
        const Result repair = tool({"check", "--db", agenda.path(), "--repair"});
        QVERIFY2(repair.out.contains(
                     QStringLiteral("Dettagli rimossi perché il loro record non c'è più: 3.")),
                 qPrintable(repair.out));
        QCOMPARE(tool({"check", "--db", agenda.path()}).code, 0);
    }

    // The user's own label of a phone goes with it when the field is cleared, in the export
    // and in a card edited on a server; the label of another phone stays with its own.
    void aLabelGoesWithItsPhone_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QByteArrayList>("gone");
        QTest::addColumn<QByteArrayList>("kept");
        QTest::newRow("a bare label after the phone")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nTEL:0521 000\r\n"
                          "X-ABLABEL:Nonna\r\nitem1.TEL:0521 222\r\nitem1.X-ABLABEL:Zia\r\n"
                          "END:VCARD\r\n")
            << QByteArrayList{"TEL:0521 000", "X-ABLABEL:Nonna"}
            << QByteArrayList{"item1.TEL:0521 222\r\nitem1.X-ABLABEL:Zia"};
        QTest::newRow("grouped labels, the shown phone's first")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nitem2.X-ABLABEL:Casa\r\n"
                          "item2.TEL:0521 000\r\nitem1.TEL:0521 222\r\nitem1.X-ABLABEL:Zia\r\n"
                          "END:VCARD\r\n")
            << QByteArrayList{"item2.TEL", "item2.X-ABLABEL"}
            << QByteArrayList{"item1.TEL:0521 222\r\nitem1.X-ABLABEL:Zia"};
    }
    void aLabelGoesWithItsPhone()
    {
        QFETCH(QByteArray, card);
        QFETCH(QByteArrayList, gone);
        QFETCH(QByteArrayList, kept);
        const TempAgenda agenda;
        QCOMPARE(tool({"import", "--db", agenda.path(), "--format", "vcard", "-"}, card).code, 0);
        QCOMPARE(agenda.rows().value(0).value(2), QStringLiteral("0521 000"));
        typeAndSave(agenda.path(), 2, QString());
        const QByteArray exported =
            tool({"export", "--db", agenda.path(), "--format", "vcard", "--vcard-version", "3"})
                .out.toUtf8();
        VCardEdit edit(card);
        edit.setField(VCardEdit::Telefono, QStringLiteral("0521 000"), QString());
        for (const QByteArray &written : {exported, edit.text()}) {
            for (const QByteArray &line : gone)
                QVERIFY2(!written.contains(line), written.constData());
            for (const QByteArray &line : kept)
                QVERIFY2(written.contains("\r\n" + line + "\r\n"), written.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TstKeptDetails)
#include "tst_kept_details.moc"
