#include "support/TempAgenda.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>

// agenda-tool run as the user runs it, on small address books and files of our own.
class TstAgendaTool : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void importsFilesOfOtherPrograms_data();
    void importsFilesOfOtherPrograms();
    void namelessRecordIsReportedAndDryRunWritesNothing_data();
    void namelessRecordIsReportedAndDryRunWritesNothing();
    void unusableInputChangesNothing_data();
    void unusableInputChangesNothing();
    void reportSaysHowTheFileWasReadAndWhatWasLeftOut_data();
    void reportSaysHowTheFileWasReadAndWhatWasLeftOut();
    void duplicatesAsPeopleMeanThem_data();
    void duplicatesAsPeopleMeanThem();
    void formatFromTheFileNameAndStandardInput();
    void uidStableForARecordOfABook();
    void vobjectReadsOurCards_data();
    void vobjectReadsOurCards();
    void khardListsOurVdir();
    void abookConvertsOurCardsBack();
    void createRefusesAnExistingFile();
    void check_data();
    void check();
};

namespace {

using Rows = QList<QStringList>;

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

Result run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    Result result;
    if (process.exitStatus() == QProcess::NormalExit)
        result.code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

Result tool(const QStringList &arguments, const QByteArray &input = {})
{
    return run(QStringLiteral(AGENDA_TOOL), arguments, input);
}

// The Debian programs other people use for their address books; the test set-up installs them.
QString peer(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin")});
    if (path.isEmpty())
        qFatal("%s is missing: ./dev installs it", qPrintable(name));
    return path;
}

// Records that try every escape the formats have: quotes, commas, semicolons, carets,
// backslashes, line breaks, text that looks like a URI, characters beyond the BMP.
const Rows PeerRecords = {
    {"Àlvaro Núñez-Pérez", "Via Garibaldi 5\n20121 Milano", "+39 02 1234", "a@example.it"},
    {"O'Brien \"Bob\", jr.; ditta", "Piazza; Duomo, 1", "", "bob@example.com"},
    {"Zoë 😀👩‍👩‍👧", "", "333 1234567", ""},
    {"Caret ^n e backslash \\n", "Via \"Lunga\" ^ 3", "tel:+39 06 5555", "mailto:x@example.it"},
};

QStringList uidsIn(const QByteArray &cards)
{
    QStringList uids;
    for (const QByteArray &line : cards.split('\n')) {
        if (line.startsWith("UID:"))
            uids << QString::fromUtf8(line.mid(4).trimmed());
    }
    return uids;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fixture(const QString &name)
{
    return QStringLiteral(AGENDA_FIXTURES "/") + name;
}

Rows sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

void TstAgendaTool::roundTrip_data()
{
    QTest::addColumn<QStringList>("exportOptions");
    QTest::addColumn<QString>("format");
    QTest::newRow("vCard 4.0") << QStringList{"--format", "vcard"} << "vcard";
    QTest::newRow("vCard 3.0") << QStringList{"--format", "vcard", "--vcard-version", "3"}
                               << "vcard";
    QTest::newRow("CSV") << QStringList{"--format", "csv"} << "csv";
}

void TstAgendaTool::roundTrip()
{
    QFETCH(QStringList, exportOptions);
    QFETCH(QString, format);
    const Rows records = {
        {"Àlvaro Núñez-Pérez", "Via Garibaldi 5\n20121 Milano", "+39 02 1234", "a@example.it"},
        {"O'Brien \"Bob\", jr.; ditta", "Piazza; Duomo, 1", "", "bob@example.com"},
        {"Zoë 😀👩‍👩‍👧", "", "333 1234567", ""},
        {"riga uno\nriga due",
         "Corso Vittorio Emanuele II 123, scala B — è più lontano di "
         "quanto sembri 😀😀😀😀😀😀😀😀😀😀 ancora più lontano",
         "", ""},
        {"back\\slash ^n ^' \\n", "a\\n b^' c \"d\"\ne", "tel; 1,2", "x@example.it"},
    };
    const TempAgenda source(records);
    const QString file = source.folder() + QStringLiteral("/export.") + format;
    const Result exported =
        tool(QStringList{"export", "--db", source.path(), "--output", file} + exportOptions);
    QCOMPARE(exported.code, 0);

    if (format == QLatin1String("vcard")) {
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QList<QByteArray> lines = bytes.split('\n');
        QVERIFY(lines.takeLast().isEmpty()); // the last line ends too
        for (const QByteArray &line : lines) {
            QVERIFY2(line.endsWith('\r'), line.constData());
            QVERIFY2(line.size() - 1 <= 75, line.constData());
            QVERIFY(!QString::fromUtf8(line).contains(QChar::ReplacementCharacter));
        }
    }

    const TempAgenda target;
    const QStringList import = {"import", "--db", target.path(), "--format", format, file};
    const Result imported = tool(import);
    QCOMPARE(imported.code, 0);
    QCOMPARE(imported.out, QStringLiteral("Aggiunti 5, saltati 0, scartati 0.\n"));
    QCOMPARE(sorted(target.rows()), sorted(records));

    const Result again = tool(import);
    QCOMPARE(again.code, 0);
    QCOMPARE(again.out, QStringLiteral("Aggiunti 0, saltati 5, scartati 0.\n"));
    QCOMPARE(target.rows().size(), records.size());
}

void TstAgendaTool::importsFilesOfOtherPrograms_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<Rows>("expected");

    QTest::newRow("vCard 2.1, quoted-printable and character sets")
        << "phone-2.1.vcf"
        << "vcard"
        << Rows{{"José Nègri", "Via Nizza 10\r\nScala B, Torino, 10125, Italia", "+39 333 1111111",
                 "jose@example.it"},
                {"François D’Angelo", "Piazza del Comune 1, Città di Castello, PG, 06012",
                 "0761 222222", ""},
                {"Lucia Mondellà", "", "", "lucia@example.it"}};
    QTest::newRow("vCard 3.0 from a phone, several TEL and EMAIL")
        << "phone-3.0.vcf"
        << "vcard"
        << Rows{{"Giuseppe Verdi", "Via Roma 5\nPiano 2, Busseto, PR, 43011, Italia",
                 "+39 02 7200 3744", "giuseppe@example.it"},
                {"Luciano", "", "+39 347 000 0002", "luciano@example.com"}};
    QTest::newRow("vCard 4.0, LABEL, PREF, tel: URI, N without FN")
        << "rfc-4.0.vcf"
        << "vcard"
        << Rows{{"Simon Perreault",
                 "Viagenie\n2875 boul. Laurier, suite D2-630\nQuébec, QC G1V 2M2 Canada",
                 "+1-418-262-6501", "simon.perreault@viagenie.ca"},
                {"Anna Rossi", "Corso Italia 8, Genova, GE, 16145, Italia", "", "anna@example.it"}};
    QTest::newRow("Google Contacts CSV") << "google.csv"
                                         << "csv"
                                         << Rows{{"Mario Rossi", "Via Verdi 3\r\n20121 Milano MI",
                                                  "+39 333 123 4567", "mario@example.it"},
                                                 {"Laura Bianchi", "", "", "laura@example.it"}};
    QTest::newRow("Outlook CSV") << "outlook.csv"
                                 << "csv"
                                 << Rows{{"Paolo Neri", "Via Appia 12, Roma", "+39 320 555 0102",
                                          "paolo.neri@example.it"},
                                         {"Elena Maria Gialli",
                                          "Corso Francia 1, Torino, TO, 10138, Italia",
                                          "011 555 0103", "elena@example.it"}};
    const Rows outlook = {{"Paolo Neri",
                           "Via Appia 12, Roma, RM, 00179, Italia; "
                           "Via dei Mille 4, Roma, RM, 00185, Italia",
                           "+39 320 555 0102", "paolo.neri@example.it"},
                          {"Società Alfa S.p.A.", "Corso Francia 1, Torino, TO, 10138, Italia",
                           "011 555 0103", "info@alfa.example"}};
    QTest::newRow("Outlook CSV, English, home and business") << "outlook-en.csv"
                                                             << "csv" << outlook;
    QTest::newRow("Outlook CSV, English, Windows-1252") << "outlook-en-1252.csv"
                                                        << "csv" << outlook;
    QTest::newRow("Outlook CSV, Italian")
        << "outlook-it.csv"
        << "csv"
        << Rows{{"Elena Maria Gialli",
                 "Via Po 3, Torino, TO, 10124, Italia; Corso Francia 1, Torino, TO, 10138, Italia",
                 "011 555 0103", "elena@example.it"}};
    QTest::newRow("Thunderbird CSV, English")
        << "thunderbird-en.csv"
        << "csv"
        << Rows{{"Luca Ferri", "Via Tortona 9, Milano, MI, 20144, Italia", "02 555 0201",
                 "luca@example.it"}};
    QTest::newRow("Thunderbird CSV, Italian")
        << "thunderbird-it.csv"
        << "csv"
        << Rows{{"Chiara Sala", "Borgo Felino 7, Parma, PR, 43121, Italia", "0521 555 0301",
                 "chiara@example.it"}};
    QTest::newRow("Google Contacts CSV, new header, company only")
        << "google-new.csv"
        << "csv"
        << Rows{{"Giorgio Marini", "Via Solferino 2, Brescia, 25121, Italia", "+39 333 555 0401",
                 "giorgio@example.it"},
                {"Ferramenta Bassi", "", "030 555 0403", "ordini@bassi.example"}};
    QTest::newRow("vCard 3.0, grouped properties, photo, ORG only, base64 text")
        << "photo-3.0.vcf"
        << "vcard"
        << Rows{{"Federica Galli", "Via Flaminia 20, Rimini, RN, 47923, Italia",
                 "+39 0541 555 0501", "federica@example.it"},
                {"Tipografia Moderna", "", "0541 555 0503", ""},
                {"Nicolò Zanetti", "", "+39 349 555 0504", ""}};
    QTest::newRow("Italian header, semicolons")
        << "italiano.csv"
        << "csv"
        << Rows{{"Giulia Esposito", "Via Toledo 256; Napoli", "+39 338 000 0003",
                 "giulia@example.it"},
                {"Marco De Luca", "Via Etnea 10, Catania", "095 000004", ""}};
}

void TstAgendaTool::importsFilesOfOtherPrograms()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(Rows, expected);
    const TempAgenda book;
    const Result result = tool({"import", "--db", book.path(), "--format", format, fixture(file)});
    QCOMPARE(result.code, 0);
    QCOMPARE(book.rows(), expected);
}

void TstAgendaTool::namelessRecordIsReportedAndDryRunWritesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("line");
    QTest::newRow("CSV") << "nameless.csv"
                         << "csv" << 3;
    QTest::newRow("vCard") << "nameless.vcf"
                           << "vcard" << 6;
}

void TstAgendaTool::namelessRecordIsReportedAndDryRunWritesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(int, line);
    const TempAgenda book;
    const QByteArray before = book.bytes();
    const QStringList import = {"import", "--db", book.path(), "--format", format, fixture(file)};
    const QString report = QStringLiteral("Record 2 (riga %1) scartato: manca il nome.\n"
                                          "Aggiunti 2, saltati 1, scartati 1.\n")
                               .arg(line);

    const Result dryRun = tool(import + QStringList{"--dry-run"});
    QCOMPARE(dryRun.code, 1);
    QCOMPARE(dryRun.out, report);
    QCOMPARE(book.bytes(), before);

    const Result real = tool(import);
    QCOMPARE(real.code, 1);
    QCOMPARE(real.out, report);
    const QList<QString> names = {book.rows().value(0).value(0), book.rows().value(1).value(0)};
    QCOMPARE(book.rows().size(), 2);
    QCOMPARE(names, (QList<QString>{"Anna", "Bruno"}));
}

void TstAgendaTool::unusableInputChangesNothing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("where");
    const QByteArray header = "Nome,Indirizzo,Telefono,e-Mail\r\nUno,,,\r\n";
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Uno\r\nEND:VCARD\r\n";
    // A file that began as UTF-8 ("Unò") must go on so; only a file that never was is read as
    // Windows-1252.
    QTest::newRow("CSV, invalid UTF-8 after UTF-8")
        << "csv"
        << QByteArray(
               "Nome,Indirizzo,Telefono,e-Mail\r\nUn\xc3\xb2,,,\r\nDue \xff,,,\r\nTre,,,\r\n")
        << "riga 3";
    QTest::newRow("CSV, quoted field never closed") << "csv" << header + "\"Due,,,\r\nTre,,,\r\n"
                                                    << "riga 3";
    QTest::newRow("vCard, invalid UTF-8")
        << "vcard" << card + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Due \xc3\x28\r\nEND:VCARD\r\n"
        << "riga 7";
    QTest::newRow("vCard, no END:VCARD")
        << "vcard" << card + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Due\r\n"
        << "riga 5";
    QTest::newRow("vCard expected, CSV given") << "vcard" << header << "non è un file vCard";
}

void TstAgendaTool::unusableInputChangesNothing()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, where);
    const TempAgenda book({{"Già presente"}});
    const QString file = book.folder() + QStringLiteral("/input");
    writeFile(file, bytes);
    const QByteArray before = book.bytes();

    const Result result = tool({"import", "--db", book.path(), "--format", format, file});
    QCOMPARE(result.code, 2);
    QVERIFY2(result.err.contains(where), qPrintable(result.err));
    QCOMPARE(book.bytes(), before);
}

void TstAgendaTool::reportSaysHowTheFileWasReadAndWhatWasLeftOut_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("report");
    const QString leftOut =
        QStringLiteral("Non importati (l'agenda ha solo nome, indirizzo, telefono ed e-mail): ");
    QTest::newRow("Outlook, UTF-8")
        << "outlook-en.csv" << 0
        << leftOut + "telefoni in più: 3, e-mail in più: 1, note: 1, società: 1.\n"
                     "Aggiunti 2, saltati 0, scartati 0.\n";
    QTest::newRow("Outlook, Windows-1252")
        << "outlook-en-1252.csv" << 0
        << "Il file non è UTF-8: letto come Windows-1252 (la codifica di Outlook ed Excel).\n" +
               leftOut +
               "telefoni in più: 3, e-mail in più: 1, note: 1, società: 1.\n"
               "Aggiunti 2, saltati 0, scartati 0.\n";
    QTest::newRow("vCard with photo, note, company, second phone and address")
        << "photo-3.0.vcf" << 0
        << leftOut + "telefoni in più: 1, indirizzi in più: 1, note: 1, società: 1, "
                     "altri dati: 1.\nAggiunti 3, saltati 0, scartati 0.\n";
    QTest::newRow("a row with a field too many") << "extra-field.csv" << 1
                                                 << "Record 2 (riga 3) scartato: ha 5 campi, "
                                                    "l'intestazione 4.\n"
                                                    "Aggiunti 3, saltati 0, scartati 1.\n";
}

void TstAgendaTool::reportSaysHowTheFileWasReadAndWhatWasLeftOut()
{
    QFETCH(QString, file);
    QFETCH(int, code);
    QFETCH(QString, report);
    const TempAgenda book;
    const Result result = tool({"import", "--db", book.path(), fixture(file)});
    QCOMPARE(result.out, report);
    QCOMPARE(result.code, code);
}

void TstAgendaTool::duplicatesAsPeopleMeanThem_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("incoming");
    QTest::addColumn<bool>("same");
    const QStringList mario = {"Mario Rossi", "Via Roma 1", "+39 06 1234567", "m@example.it"};
    QTest::newRow("exactly equal") << mario << mario << true;
    QTest::newRow("0039 for +39, no spaces")
        << mario << QStringList{"Mario Rossi", "Via Roma 1", "0039061234567", "m@example.it"}
        << true;
    QTest::newRow("brackets, dashes, dots")
        << QStringList{"Anna", "", "06 1234567", ""}
        << QStringList{"Anna", "", "(06) 123-45.67", ""} << true;
    QTest::newRow("double space, spaces at the ends")
        << mario << QStringList{"Mario  Rossi ", " Via  Roma 1", "+39 06 1234567", "m@example.it"}
        << true;
    QTest::newRow("name as the window finds it")
        << QStringList{"Nicolò Bianchi"} << QStringList{"NICOLO' BIANCHI"} << true;
    QTest::newRow("national number is not the international one")
        << mario << QStringList{"Mario Rossi", "Via Roma 1", "06 1234567", "m@example.it"} << false;
    QTest::newRow("another address")
        << mario << QStringList{"Mario Rossi", "Via Roma 11", "+39 06 1234567", "m@example.it"}
        << false;
    QTest::newRow("a phone without digits is text")
        << QStringList{"Bruno", "", "chiedere in ufficio", ""}
        << QStringList{"Bruno", "", "chiedere  in ufficio", ""} << true;
}

void TstAgendaTool::duplicatesAsPeopleMeanThem()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, incoming);
    QFETCH(bool, same);
    const TempAgenda book({stored});
    QByteArray csv = "Nome,Indirizzo,Telefono,e-Mail\r\n";
    for (int i = 0; i < 4; ++i)
        csv += '"' + incoming.value(i).toUtf8() + (i < 3 ? "\"," : "\"\r\n");
    const QString file = book.folder() + QStringLiteral("/nuovi.csv");
    writeFile(file, csv);
    const Result result = tool({"import", "--db", book.path(), file});
    QCOMPARE(result.code, 0);
    QCOMPARE(result.out, same ? QStringLiteral("Aggiunti 0, saltati 1, scartati 0.\n")
                              : QStringLiteral("Aggiunti 1, saltati 0, scartati 0.\n"));
    // Within one file too: the second copy meets the first.
    const TempAgenda empty;
    writeFile(file, csv + csv.mid(csv.indexOf('\n') + 1));
    QCOMPARE(tool({"import", "--db", empty.path(), file}).out,
             QStringLiteral("Aggiunti 1, saltati 1, scartati 0.\n"));
}

void TstAgendaTool::formatFromTheFileNameAndStandardInput()
{
    const TempAgenda source(PeerRecords);
    const QString cards = source.folder() + QStringLiteral("/rubrica.vcf");
    const QString table = source.folder() + QStringLiteral("/rubrica.CSV");
    QCOMPARE(tool({"export", "--db", source.path(), "--output", cards}).code, 0);
    QVERIFY(readFile(cards).startsWith("BEGIN:VCARD\r\nVERSION:4.0\r\n"));
    QCOMPARE(tool({"export", "--db", source.path(), "--output", table}).code, 0);
    QVERIFY(readFile(table).startsWith("Nome,Indirizzo,Telefono,e-Mail\r\n"));

    for (const QString &file : {cards, table}) {
        const TempAgenda target;
        QCOMPARE(tool({"import", "--db", target.path(), file}).code, 0);
        QCOMPARE(sorted(target.rows()), sorted(PeerRecords));
    }
    const TempAgenda piped;
    const Result fromStdin =
        tool({"import", "--db", piped.path(), "--format", "vcard", "-"}, readFile(cards));
    QCOMPARE(fromStdin.out, QStringLiteral("Aggiunti 4, saltati 0, scartati 0.\n"));
    QCOMPARE(sorted(piped.rows()), sorted(PeerRecords));

    const Result unknown = tool({"import", "--db", piped.path(), "-"});
    QCOMPARE(unknown.code, 2);
    QVERIFY(unknown.err.contains(QStringLiteral("--format")));
}

void TstAgendaTool::uidStableForARecordOfABook()
{
    const TempAgenda book(PeerRecords);
    const TempAgenda twin(PeerRecords);
    const QStringList first =
        uidsIn(tool({"export", "--db", book.path(), "--format", "vcard"}).out.toUtf8());
    QCOMPARE(first.size(), PeerRecords.size());
    QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), first.size());
    for (const QString &uid : first)
        QVERIFY2(QUuid::fromString(uid.mid(9)).version() == QUuid::Sha1, qPrintable(uid));

    book.add({"Nuovo arrivato"});
    const QStringList again =
        uidsIn(tool({"export", "--db", book.path(), "--format", "vcard"}).out.toUtf8());
    QCOMPARE(again.size(), first.size() + 1);
    for (const QString &uid : first)
        QVERIFY(again.contains(uid));
    const QStringList other =
        uidsIn(tool({"export", "--db", twin.path(), "--format", "vcard"}).out.toUtf8());
    for (const QString &uid : other)
        QVERIFY(!first.contains(uid));

    // The identity lives in the file, which stays an address book the window opens.
    QCOMPARE(tool({"check", "--db", book.path()}).code, 0);
}

void TstAgendaTool::vobjectReadsOurCards_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("4.0") << "4";
    QTest::newRow("3.0") << "3";
}

void TstAgendaTool::vobjectReadsOurCards()
{
    QFETCH(QString, version);
    const TempAgenda book(PeerRecords);
    const QString file = book.folder() + QStringLiteral("/rubrica.vcf");
    QCOMPARE(
        tool({"export", "--db", book.path(), "--vcard-version", version, "--output", file}).code,
        0);
    // Each card as [FN, ADR street, label, TEL, EMAIL, UID, PRODID]; the 4.0 label parameter
    // undone as RFC 6868 says, which vobject leaves to its caller.
    const char *script = R"(
import json, sys, vobject
def label(card):
    if 'label' in card.contents:
        return card.label.value
    if 'adr' in card.contents:
        raw = card.adr.params.get('LABEL', [''])[0]
        return raw.replace('^n', '\n').replace("^'", '"').replace('^^', '^')
    return ''
def value(card, name):
    return card.contents[name][0].value if name in card.contents else ''
cards = []
for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):
    street = card.adr.value.street if 'adr' in card.contents else ''
    cards.append([card.fn.value, street, label(card), value(card, 'tel'), value(card, 'email'),
                  value(card, 'uid'), value(card, 'prodid')])
print(json.dumps(cards))
)";
    const Result parsed = run(QStringLiteral("/usr/bin/python3"), {"-c", script, file});
    QVERIFY2(parsed.code == 0, qPrintable(parsed.err));
    Rows cards;
    for (const QJsonValue &card : QJsonDocument::fromJson(parsed.out.toUtf8()).array()) {
        QStringList fields;
        for (const QJsonValue &field : card.toArray())
            fields << field.toString();
        cards << fields;
    }
    QCOMPARE(cards.size(), PeerRecords.size());
    const QStringList uids = uidsIn(readFile(file));
    for (const QStringList &record : PeerRecords) {
        const auto card = std::find_if(cards.begin(), cards.end(), [&](const QStringList &c) {
            return c.value(0) == record.value(0);
        });
        QVERIFY2(card != cards.end(), qPrintable(record.value(0)));
        QCOMPARE(card->value(1), record.value(1));
        // A label is written only beside a street that holds no backslash.
        if (!record.value(1).contains(u'\\'))
            QCOMPARE(card->value(2), record.value(1));
        QCOMPARE(card->value(3), record.value(2));
        QCOMPARE(card->value(4), record.value(3));
        QVERIFY(uids.contains(card->value(5)));
        QCOMPARE(card->value(6), QStringLiteral("-//QuindoloAgenda//agenda-tool//IT"));
    }
}

void TstAgendaTool::khardListsOurVdir()
{
    const TempAgenda book(PeerRecords);
    const QString folder = book.folder() + QStringLiteral("/contatti");
    const Result exported = tool({"export", "--db", book.path(), "--vdir", folder});
    QCOMPARE(exported.out, QStringLiteral("Esportati 4 record.\n"));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), PeerRecords.size());

    const QString config = book.folder() + QStringLiteral("/khard.conf");
    writeFile(config, "[addressbooks]\n[[agenda]]\npath = " + folder.toUtf8() +
                          "\n[general]\ndefault_action = list\n");
    const auto khard = [&](const QString &action) {
        const Result result =
            run(peer(QStringLiteral("khard")), {"-c", config, action, "--parsable"});
        if (result.code != 0)
            qWarning("%s", qPrintable(result.err));
        return result.out;
    };
    const QString list = khard(QStringLiteral("list"));
    QVERIFY2(!list.contains(QStringLiteral("UID")), qPrintable(list));
    const QString phones = khard(QStringLiteral("phone"));
    const QString emails = khard(QStringLiteral("email"));
    const QString addresses = khard(QStringLiteral("postaddress"));
    for (const QStringList &record : PeerRecords) {
        const QString name = record.value(0);
        QVERIFY2(list.contains(u'\t' + name + u'\t'), qPrintable(list));
        // khard shows a number that reads as a tel: URI without its scheme.
        const QString phone = QString(record.value(2)).remove(QRegularExpression("^tel:"));
        if (!phone.isEmpty())
            QVERIFY2(phones.contains(phone + u'\t' + name), qPrintable(phones));
        if (!record.value(3).isEmpty())
            QVERIFY2(emails.contains(record.value(3) + u'\t' + name), qPrintable(emails));
    }
    // khard shows the street as a Python text: the line break as "\n", the quote escaped.
    QVERIFY2(addresses.contains(QStringLiteral("'street': 'Via Garibaldi 5\\n20121 Milano'")),
             qPrintable(addresses));
    QVERIFY2(addresses.contains(QStringLiteral("'street': 'Piazza; Duomo, 1'")),
             qPrintable(addresses));
    for (const QString &file : files)
        QVERIFY2(list.contains(QStringLiteral("urn:uuid:") + file.chopped(4)), qPrintable(file));
}

void TstAgendaTool::abookConvertsOurCardsBack()
{
    // abook writes vCard escapes back as it reads them, without undoing them, so the records
    // are ones with nothing to escape.
    const Rows records = {{"Mario Rossi", "Via Roma 1", "+39 02 1234", "mario@example.it"},
                          {"Àlvaro Núñez", "", "333 1234567", ""},
                          {"Zoë Bianchi", "Piazza Duomo 1", "", "zoe@example.it"}};
    const TempAgenda book(records);
    const QString cards = book.folder() + QStringLiteral("/rubrica.vcf");
    const QString native = book.folder() + QStringLiteral("/rubrica.abook");
    const QString back = book.folder() + QStringLiteral("/da-abook.vcf");
    QCOMPARE(tool({"export", "--db", book.path(), "--output", cards}).code, 0);
    const QString abook = peer(QStringLiteral("abook"));
    QCOMPARE(run(abook, {"--convert", "--informat", "vcard", "--infile", cards, "--outformat",
                         "abook", "--outfile", native})
                 .code,
             0);
    QCOMPARE(run(abook, {"--convert", "--informat", "abook", "--infile", native, "--outformat",
                         "vcard", "--outfile", back})
                 .code,
             0);
    const TempAgenda target;
    const Result imported = tool({"import", "--db", target.path(), back});
    QCOMPARE(imported.out, QStringLiteral("Aggiunti 3, saltati 0, scartati 0.\n"));
    QCOMPARE(sorted(target.rows()), sorted(records));
}

void TstAgendaTool::createRefusesAnExistingFile()
{
    const TempAgenda book({{"Mario Rossi"}});
    const QByteArray before = book.bytes();
    const Result refused = tool({"create", "--db", book.path()});
    QCOMPARE(refused.code, 2);
    QVERIFY(refused.err.contains(QStringLiteral("esiste già")));
    QCOMPARE(book.bytes(), before);

    const QString fresh = book.folder() + QStringLiteral("/Nuova.mdb");
    QCOMPARE(tool({"create", "--db", fresh}).code, 0);
    QCOMPARE(tool({"check", "--db", fresh}).code, 0);
}

void TstAgendaTool::check_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("code");
    QTest::newRow("sound") << "" << 0;
    QTest::newRow("row without a name") << "empty name" << 1;
    QTest::newRow("damaged table page") << "page" << 1;
    QTest::newRow("not a database") << "text" << 2;
}

void TstAgendaTool::check()
{
    QFETCH(QString, damage);
    QFETCH(int, code);
    const TempAgenda book({{"Mario Rossi", "Via Roma 1"}, {"Anna", "", "02 1"}});
    if (damage == QLatin1String("empty name")) {
        book.exec(QStringLiteral("PRAGMA ignore_check_constraints = 1; "
                                 "INSERT INTO Rubrica (Nome) VALUES ('')"));
    } else if (damage == QLatin1String("page")) {
        // Page 2 is the root of table Rubrica in a book this small.
        QByteArray bytes = book.bytes();
        const qsizetype pageSize = (uchar(bytes.at(16)) << 8) | uchar(bytes.at(17));
        QVERIFY(bytes.size() >= 2 * pageSize);
        bytes.replace(pageSize, pageSize, QByteArray(pageSize, '\x5a'));
        writeFile(book.path(), bytes);
    } else if (damage == QLatin1String("text")) {
        writeFile(book.path(), "Nome,Indirizzo\r\nnon è un database\r\n");
    }
    const Result result = tool({"check", "--db", book.path()});
    QVERIFY2(result.code == code, qPrintable(result.out + result.err));
}

QTEST_GUILESS_MAIN(TstAgendaTool)
#include "tst_agenda_tool.moc"
