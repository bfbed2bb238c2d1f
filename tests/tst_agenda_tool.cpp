// SPDX-License-Identifier: GPL-3.0-or-later
#include "../store/Database.h"
#include "../store/Statement.h"
#include "support/FileSizeLimit.h"
#include "support/ProgramRun.h"
#include "support/TempAgenda.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

// agenda-tool run as the user runs it, on small address books and files of our own.
class TstAgendaTool : public QObject
{
    Q_OBJECT

private slots:
    // Each *_data slot fills a table that QtTest runs the test of the same name over, once per
    // row.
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
    void aDuplicateDeepInARunOfEqualNames();
    void aNameWithSpacesOfItsOwnAmongItsNeighbours();
    void formatFromTheFileNameAndStandardInput();
    void uidStableForARecordOfABook();
    void vobjectReadsOurCards_data();
    void vobjectReadsOurCards();
    void khardListsOurVdir();
    void abookConvertsOurCardsBack();
    void abookReadsTheKindOfEachPhone();
    void createRefusesAnExistingFile();
    void check_data();
    void check();
    void refusesBooksItCannotVouchFor_data();
    void refusesBooksItCannotVouchFor();
    void exportNeverOverwritesTheBook_data();
    void exportNeverOverwritesTheBook();
    void failedExportKeepsTheOldFileAndSaysWhy();
    void aPathIsNeverReadAsAnSqliteUri();
    void csvExportWritesNoFormulas();
    void readsEveryLineEnd_data();
    void readsEveryLineEnd();
    void invisibleNamesAreRejected();
    void checkRepairMendsNameKeys();
    void exportFollowsTheWindowsOrder();
    void aDamagedBookIsNeverWritten();
};

namespace {

using Rows = QList<QStringList>;

// Runs the built tool binary with the given arguments, passing input on standard input. A call
// with only arguments picks this overload through its default input.
Result tool(const QStringList &arguments, const QByteArray &input = {})
{
    return run(QStringLiteral(AGENDA_TOOL), arguments, input);
}

// Like the overload above, but with empty input and a callback that adjusts the QProcess before it
// starts, such as its working directory or an output file.
Result tool(const QStringList &arguments, const std::function<void(QProcess &)> &setUp)
{
    return run(QStringLiteral(AGENDA_TOOL), arguments, {}, setUp);
}

// The Debian programs other people use for their address books; the test set-up installs them.
QString peer(const QString &name)
{
    // Only /usr/bin is searched, so a copy elsewhere on PATH is never used. qFatal stops the whole
    // test run, not just the one test.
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
    {"Dora Neri", "Via Po 1\r\nPiano 2\nTorino", "011 555 0101", "dora@example.it"},
};

// Splits on LF only; trimmed() drops the CR that CRLF leaves at the end of each line. Only lines
// that begin exactly with "UID:" are counted, so a UID line with parameters or a group prefix is
// not collected.
QStringList uidsIn(const QByteArray &cards)
{
    QStringList uids;
    for (const QByteArray &line : cards.split('\n')) {
        if (line.startsWith("UID:"))
            uids << QString::fromUtf8(line.mid(4).trimmed());
    }
    return uids;
}

// A file that cannot be opened reads as empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fixture(const QString &name)
{
    // AGENDA_FIXTURES is a string literal macro, so it joins the "/" at compile time.
    return QStringLiteral(AGENDA_FIXTURES "/") + name;
}

// Takes the rows by value and sorts them as QStringLists compare (field by field), so two books
// can be compared without regard to row order.
Rows sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// QVERIFY and QCOMPARE return from this helper only and mark the test failed; the calling test
// still runs its next line.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

void TstAgendaTool::roundTrip_data()
{
    // Both vCard rows import with format "vcard"; the two differ only in the export options.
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
    // The records cover quotes, commas, semicolons, carets and backslashes, characters beyond the
    // BMP, a value long enough to need folding, cells that look like spreadsheet formulas, and CR
    // LF inside a field.
    const Rows records = {
        {"Àlvaro Núñez-Pérez", "Via Garibaldi 5\n20121 Milano", "+39 02 1234", "a@example.it"},
        {"O'Brien \"Bob\", jr.; ditta", "Piazza; Duomo, 1", "", "bob@example.com"},
        {"Zoë 😀👩‍👩‍👧", "", "333 1234567", ""},
        {"riga uno\nriga due",
         "Corso Vittorio Emanuele II 123, scala B — è più lontano di "
         "quanto sembri 😀😀😀😀😀😀😀😀😀😀 ancora più lontano",
         "", ""},
        {"back\\slash ^n ^' \\n", "a\\n b^' c \"d\"\ne", "tel; 1,2", "x@example.it"},
        {"=2*21", "+39 Via", "-1", "=HYPERLINK(\"http://evil.example/\"&A1)"},
        {"@nome", "'apostrofo", "\t12", "''due"},
        {"Carla", "Via Roma 1\r\nPiano 2", "", ""},
    };
    const TempAgenda source(records);
    // Produces "export.vcard" or "export.csv". The format is always given explicitly, so neither
    // export nor import depends on the extension here.
    const QString file = source.folder() + QStringLiteral("/export.") + format;
    // Export options are appended after --output, so each row adds only its own format flags.
    const Result exported =
        tool(QStringList{"export", "--db", source.path(), "--output", file} + exportOptions);
    QCOMPARE(exported.code, 0);

    // The written vCard must use CRLF on every line, fold each line to at most 75 octets, and fold
    // without cutting a multibyte UTF-8 character.
    if (format == QLatin1String("vcard")) {
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QList<QByteArray> lines = bytes.split('\n');
        // Splitting on '\n' leaves a trailing empty item only when the bytes end with '\n', so
        // this proves the final line is terminated.
        QVERIFY(lines.takeLast().isEmpty()); // the last line ends too
        for (const QByteArray &line : lines) {
            QVERIFY2(line.endsWith('\r'), line.constData());
            // Subtracting one drops the CR, so the 75-octet limit applies to the line's content
            // alone.
            QVERIFY2(line.size() - 1 <= 75, line.constData());
            // A fold that split a UTF-8 sequence would decode to U+FFFD on one side of the break.
            QVERIFY(!QString::fromUtf8(line).contains(QChar::ReplacementCharacter));
        }
    }

    const TempAgenda target;
    const QStringList import = {"import", "--db", target.path(), "--format", format, file};
    const Result imported = tool(import);
    QCOMPARE(imported.code, 0);
    // With the eight records above, the tool must print "Aggiunti 8, saltati 0, scartati 0."
    // (eight added, none skipped or discarded).
    QCOMPARE(imported.out,
             QStringLiteral("Aggiunti %1, saltati 0, scartati 0.\n").arg(records.size()));
    // Every field must survive the export and import unchanged, escapes and line breaks included;
    // sorting makes row order irrelevant.
    QCOMPARE(sorted(target.rows()), sorted(records));

    // Importing the same file again into the same book must find every record already present: all
    // eight are counted as skipped, and the book still holds eight rows.
    const Result again = tool(import);
    QCOMPARE(again.code, 0);
    QCOMPARE(again.out,
             QStringLiteral("Aggiunti 0, saltati %1, scartati 0.\n").arg(records.size()));
    QCOMPARE(target.rows().size(), records.size());
}

void TstAgendaTool::importsFilesOfOtherPrograms_data()
{
    // Each row names a fixture file written by another program, the format to read it as, and the
    // rows the book must hold afterwards, in order.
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
    // One address from one group of columns, home first; the business one is a kept detail.
    const Rows outlook = {{"Paolo Neri", "Via Appia 12, Roma, RM, 00179, Italia",
                           "+39 320 555 0102", "paolo.neri@example.it"},
                          {"Società Alfa S.p.A.", "Corso Francia 1, Torino, TO, 10138, Italia",
                           "011 555 0103", "info@alfa.example"}};
    // This row and the next expect the same rows from a UTF-8 file and a Windows-1252 file, so
    // detecting the encoding must produce identical text.
    QTest::newRow("Outlook CSV, English, home and business") << "outlook-en.csv"
                                                             << "csv" << outlook;
    QTest::newRow("Outlook CSV, English, Windows-1252") << "outlook-en-1252.csv"
                                                        << "csv" << outlook;
    // Outlook's Primary Phone is the one shown, whatever the others; without it, the mobile.
    QTest::newRow("Outlook CSV, Primary Phone")
        << "outlook-primary.csv"
        << "csv"
        << Rows{{"Sara Conti", "", "02 555 0600", "sara@example.it"},
                {"Dario Conti", "", "+39 340 555 0613", "dario@example.it"}};
    QTest::newRow("Outlook CSV, Italian")
        << "outlook-it.csv"
        << "csv"
        << Rows{{"Elena Maria Gialli", "Via Po 3, Torino, TO, 10124, Italia", "011 555 0103",
                 "elena@example.it"}};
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

// Rows are compared without sorting, so import must keep the file's record order.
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
    QTest::addColumn<int>("lastLine");
    QTest::newRow("CSV") << "nameless.csv"
                         << "csv" << 3 << 6;
    QTest::newRow("vCard") << "nameless.vcf"
                           << "vcard" << 6 << 21;
}

void TstAgendaTool::namelessRecordIsReportedAndDryRunWritesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(int, line);
    QFETCH(int, lastLine);
    const TempAgenda book;
    const QByteArray before = book.bytes();
    const QStringList import = {"import", "--db", book.path(), "--format", format, fixture(file)};
    // A contact without a name comes in under its e-mail; one with nothing to call it by is
    // refused.
    const QString report =
        QStringLiteral("Record 2 (riga %1): senza nome, chiamato con la sua e-mail "
                       "\"senzanome@example.it\".\n"
                       "Record 5 (riga %2) scartato: manca il nome.\n"
                       "Contatti senza nome, chiamati con la loro e-mail o il loro telefono: 1 "
                       "(con Trova si ritrovano e si rinominano).\n"
                       "Aggiunti 3, saltati 1, scartati 1.\n")
            .arg(line)
            .arg(lastLine);

    // --dry-run must print the same report and return the same exit code 1 as a real run, while
    // the book's bytes stay exactly as they were.
    const Result dryRun = tool(import + QStringList{"--dry-run"});
    QCOMPARE(dryRun.code, 1);
    QCOMPARE(dryRun.out, report);
    QCOMPARE(book.bytes(), before);

    // The real run repeats the import, so exit code 1 marks a run that discarded a record, not a
    // failure to write.
    const Result real = tool(import);
    QCOMPARE(real.code, 1);
    QCOMPARE(real.out, report);
    QCOMPARE(book.rows().size(), 3);
    // Named by its e-mail.
    QCOMPARE(book.rows().value(1).value(0), QStringLiteral("senzanome@example.it"));
    QCOMPARE(book.rows().value(1).mid(2), QStringList({"02 222", "senzanome@example.it"}));
}

void TstAgendaTool::unusableInputChangesNothing_data()
{
    QTest::addColumn<QString>("format");
    // Each row gives a format, the raw input bytes, and a text the error must contain: a line
    // number or the reason the file was refused.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("where");
    // The header is followed by one valid record, so an error found after a good record must still
    // stop the whole file from going in.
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
    // An empty CSV is called empty, while an empty vCard file is reported as having no records.
    QTest::newRow("CSV, empty file") << "csv" << QByteArray() << "vuoto";
    QTest::newRow("CSV, unknown header")
        << "csv" << QByteArray("Colonna,Altro\r\nx,y\r\n") << "intestazione non riconosciuta";
    QTest::newRow("CSV, header only")
        << "csv" << QByteArray("Nome,Telefono\r\n") << "nessun record";
    QTest::newRow("vCard, empty file") << "vcard" << QByteArray() << "nessun record";
}

void TstAgendaTool::unusableInputChangesNothing()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, where);
    // The book already holds one record, so unchanged bytes show that nothing from the bad file
    // went in, not even the records before the error.
    const TempAgenda book({{"Già presente"}});
    const QString file = book.folder() + QStringLiteral("/input");
    writeFile(file, bytes);
    const QByteArray before = book.bytes();

    const Result result = tool({"import", "--db", book.path(), "--format", format, file});
    // Exit code 2 means the input was refused as a whole; the error must name both the file and
    // the place or reason.
    QCOMPARE(result.code, 2);
    QVERIFY2(result.err.contains(where), qPrintable(result.err));
    QVERIFY2(result.err.contains(file), qPrintable(result.err)); // the message names the file
    QCOMPARE(book.bytes(), before);
}

void TstAgendaTool::reportSaysHowTheFileWasReadAndWhatWasLeftOut_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("report");
    const QString leftOut =
        QStringLiteral("Non importati (l'agenda ha solo nome, indirizzo, telefono ed e-mail): ");
    // Prefix for the line that counts the fields kept as details beside the four columns.
    const QString kept = QStringLiteral("Conservati come dettagli accanto a nome, indirizzo, "
                                        "telefono ed e-mail (li riporta l'esportazione vCard): ");
    QTest::newRow("Outlook, UTF-8")
        << "outlook-en.csv" << 0
        << kept + "telefoni in più: 3, e-mail in più: 1, indirizzi in più: 1, note: 1, "
                  "società: 1.\nAggiunti 2, saltati 0, scartati 0.\n";
    // Same file and counts as the UTF-8 row, with one extra line first saying that the file was
    // read as Windows-1252.
    QTest::newRow("Outlook, Windows-1252")
        << "outlook-en-1252.csv" << 0
        << "Il file non è UTF-8: letto come Windows-1252 (la codifica di Outlook ed Excel).\n" +
               kept +
               "telefoni in più: 3, e-mail in più: 1, indirizzi in più: 1, note: 1, "
               "società: 1.\nAggiunti 2, saltati 0, scartati 0.\n";
    // A card's other properties are kept with the record, and said so.
    QTest::newRow("vCard with photo, note, company, second phone and address")
        << "photo-3.0.vcf" << 0
        << QStringLiteral("Conservati come dettagli accanto a nome, indirizzo, telefono ed "
                          "e-mail (li riporta l'esportazione vCard): ") +
               "telefoni in più: 1, indirizzi in più: 1, note: 1, società: 1, "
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
    // No --format is given, so the tool must tell CSV from vCard by the fixture's extension.
    const Result result = tool({"import", "--db", book.path(), fixture(file)});
    QCOMPARE(result.out, report);
    QCOMPARE(result.code, code);
}

void TstAgendaTool::duplicatesAsPeopleMeanThem_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("incoming");
    // same is whether the incoming record must count as a copy of the stored one (skipped) or as a
    // new one (added).
    QTest::addColumn<bool>("same");
    const QStringList mario = {"Mario Rossi", "Via Roma 1", "+39 06 1234567", "m@example.it"};
    QTest::newRow("exactly equal") << mario << mario << true;
    // A 0039 prefix with the digits run together must equal +39 with spaces.
    QTest::newRow("0039 for +39, no spaces")
        << mario << QStringList{"Mario Rossi", "Via Roma 1", "0039061234567", "m@example.it"}
        << true;
    QTest::newRow("brackets, dashes, dots")
        << QStringList{"Anna", "", "06 1234567", ""}
        << QStringList{"Anna", "", "(06) 123-45.67", ""} << true;
    QTest::newRow("double space, spaces at the ends")
        << mario << QStringList{"Mario  Rossi ", " Via  Roma 1", "+39 06 1234567", "m@example.it"}
        << true;
    QTest::newRow("spaces the stored name has of its own")
        << QStringList{"  Mario   Rossi ", "Via Roma 1", "+39 06 1234567", "m@example.it"} << mario
        << true;
    QTest::newRow("other white space on both sides")
        << QStringList{QStringLiteral("Mario\u2003Rossi"), "Via Roma 1"}
        << QStringList{QStringLiteral("Mario \u00A0Rossi\t"), "Via Roma 1"} << true;
    QTest::newRow("a longer name is another one")
        << QStringList{"Mario  Rossini", "Via Roma 1", "+39 06 1234567", "m@example.it"} << mario
        << false;
    // An all-capitals spelling, with an apostrophe where the stored name has an accented letter,
    // must count as the same name.
    QTest::newRow("name as the window finds it")
        << QStringList{"Nicolò Bianchi"} << QStringList{"NICOLO' BIANCHI"} << true;
    // Dropping the +39 makes a different number: a national number is not matched to the
    // international one.
    QTest::newRow("national number is not the international one")
        << mario << QStringList{"Mario Rossi", "Via Roma 1", "06 1234567", "m@example.it"} << false;
    QTest::newRow("another address")
        << mario << QStringList{"Mario Rossi", "Via Roma 11", "+39 06 1234567", "m@example.it"}
        << false;
    QTest::newRow("e-mail in another letter case")
        << mario << QStringList{"Mario Rossi", "Via Roma 1", "+39 06 1234567", "M@Example.IT"}
        << true;
    // A phone with no digits is compared as text; only the run of spaces differs here.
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
    // Every incoming field is quoted, with a comma after the first three and CRLF after the
    // fourth, so embedded spaces and tabs reach the tool unchanged.
    QByteArray csv = "Nome,Indirizzo,Telefono,e-Mail\r\n";
    for (int i = 0; i < 4; ++i)
        csv += '"' + incoming.value(i).toUtf8() + (i < 3 ? "\"," : "\"\r\n");
    const QString file = book.folder() + QStringLiteral("/nuovi.csv");
    writeFile(file, csv);
    // No --format: the .csv extension selects CSV.
    const Result result = tool({"import", "--db", book.path(), file});
    QCOMPARE(result.code, 0);
    QCOMPARE(result.out, same ? QStringLiteral("Aggiunti 0, saltati 1, scartati 0.\n")
                              : QStringLiteral("Aggiunti 1, saltati 0, scartati 0.\n"));
    // Within one file too: the second copy meets the first.
    const TempAgenda empty;
    // csv.mid(indexOf('\n') + 1) is the data row without its header, so the file holds the header
    // and the same row twice. Into an empty book the first copy is added and the second is
    // skipped, whatever same is.
    writeFile(file, csv + csv.mid(csv.indexOf('\n') + 1));
    QCOMPARE(tool({"import", "--db", empty.path(), file}).out,
             QStringLiteral("Aggiunti 1, saltati 1, scartati 0.\n"));
}

// Many records of one name, as real books have: a copy of any one of them is found, whatever
// the letter case the file writes the name in, and a new number of that name still comes in.
void TstAgendaTool::aDuplicateDeepInARunOfEqualNames()
{
    QList<QStringList> stored;
    // 300 rows alternate between two capitalisations of one name, with phones 1000 to 1299; i = 0
    // gives the capitals and 1000, i = 299 gives the mixed case and 1299.
    for (int i = 0; i < 300; ++i)
        stored.append(
            {i % 2 ? "Giuseppe Rossi" : "GIUSEPPE ROSSI", "", QString::number(1000 + i), ""});
    // A different name holding the run's last number, so a match on the phone alone would be
    // wrong.
    stored.append({"Anna Bianchi", "", "1299", ""});
    const TempAgenda book(stored);
    const QString file = book.folder() + QStringLiteral("/nuovi.csv");
    writeFile(file, "Nome,Indirizzo,Telefono,e-Mail\r\n"
                    "giuseppe rossi,,1299,\r\n" // the last of the run, in another case
                    "Giuseppe Rossi,,1000,\r\n" // the first
                    "Giuseppe Rossi,,1300,\r\n" // a number of that name the book has not
                    "Giuseppe Rossi,,1300,\r\n" // and its copy in the same file
                    "Anna Bianchi,,1000,\r\n"); // another name with a number of the run
    const Result result = tool({"import", "--db", book.path(), file});
    QCOMPARE(result.code, 0);
    // Trace: 1299 and 1000 match stored rows (skipped), the first 1300 is new (added), its copy
    // meets it (skipped), and the other name with 1000 is new (added): 2 added, 3 skipped.
    QCOMPARE(result.out, QStringLiteral("Aggiunti 2, saltati 3, scartati 0.\n"));
}

// The book's names that differ from the incoming one only in their spaces are found among
// names that begin, or go on, alike; the check reads only what the key index leads to.
void TstAgendaTool::aNameWithSpacesOfItsOwnAmongItsNeighbours()
{
    // Nine rows whose names share the prefix "Mari", differing by spaces, an accent, a letter or
    // an extra word, each with its own number except the first three, which all have 1.
    const TempAgenda book({{"Mario", "", "1", ""},
                           {"Mario Ross", "", "1", ""},
                           {"Mario Rossini", "", "1", ""},
                           {"Mario  Rossi", "", "2", ""},
                           {" Mario Rossi\t", "", "3", ""},
                           {"Maria Rossi", "", "4", ""},
                           {QStringLiteral("Mario\u00A0Rossi "), "", "5", ""},
                           {QStringLiteral("Mari\u00F2 Rossi"), "", "6", ""},
                           {"Mario Rossi Bianchi", "", "7", ""}});
    const QString file = book.folder() + QStringLiteral("/nuovi.csv");
    writeFile(file, "Nome,Indirizzo,Telefono,e-Mail\r\n"
                    "Mario Rossi,,1,\r\n"   // its neighbours have that number, not it
                    "Mario Rossi,,2,\r\n"   // a run of two spaces
                    "Mario Rossi,,3,\r\n"   // spaces at its ends
                    "Mario Rossi,,4,\r\n"   // only Maria has it
                    "Mario Rossi,,5,\r\n"   // another kind of space
                    "Mario Rossi,,6,\r\n"   // an accent the key leaves out
                    "MARIO   ROSSI,,7,\r\n" // a name one word longer has it
                    "Mario Rossi,,7,\r\n"); // and its copy in the same file
    const Result result = tool({"import", "--db", book.path(), file});
    QCOMPARE(result.code, 0);
    // Trace: numbers 1, 4 and 7 (the first time) are added, since no stored name equal to the
    // incoming one holds them; 2, 3, 5, 6 and the second 7 are skipped: 3 added, 5 skipped.
    QCOMPARE(result.out, QStringLiteral("Aggiunti 3, saltati 5, scartati 0.\n"));
}

void TstAgendaTool::formatFromTheFileNameAndStandardInput()
{
    const TempAgenda source(PeerRecords);
    const QString cards = source.folder() + QStringLiteral("/rubrica.vcf");
    const QString table = source.folder() + QStringLiteral("/rubrica.CSV");
    // The extension alone sets the format: .vcf gives vCard 4.0, and the upper-case .CSV still
    // gives CSV.
    QCOMPARE(tool({"export", "--db", source.path(), "--output", cards}).code, 0);
    QVERIFY(readFile(cards).startsWith("BEGIN:VCARD\r\nVERSION:4.0\r\n"));
    QCOMPARE(tool({"export", "--db", source.path(), "--output", table}).code, 0);
    QVERIFY(readFile(table).startsWith("Nome,Indirizzo,Telefono,e-Mail\r\n"));

    for (const QString &file : {cards, table}) {
        const TempAgenda target;
        // Both files are imported without --format, so the format is taken from the extension
        // again.
        QCOMPARE(tool({"import", "--db", target.path(), file}).code, 0);
        QCOMPARE(sorted(target.rows()), sorted(PeerRecords));
    }
    const TempAgenda piped;
    // "-" reads the card file's bytes from standard input, which has no name, so --format must be
    // given.
    const Result fromStdin =
        tool({"import", "--db", piped.path(), "--format", "vcard", "-"}, readFile(cards));
    QCOMPARE(fromStdin.out, QStringLiteral("Aggiunti 5, saltati 0, scartati 0.\n"));
    QCOMPARE(sorted(piped.rows()), sorted(PeerRecords));

    // Standard input without --format leaves nothing to pick the format from: exit code 2, with an
    // error that mentions --format.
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
    // One UID per record, and no two the same.
    QCOMPARE(first.size(), PeerRecords.size());
    QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), first.size());
    for (const QString &uid : first)
        QVERIFY2(QUuid::fromString(uid.mid(9)).version() == QUuid::Sha1, qPrintable(uid));

    // Adding a record must keep every earlier UID and add exactly one more.
    book.add({"Nuovo arrivato"});
    const QStringList again =
        uidsIn(tool({"export", "--db", book.path(), "--format", "vcard"}).out.toUtf8());
    QCOMPARE(again.size(), first.size() + 1);
    for (const QString &uid : first)
        QVERIFY(again.contains(uid));
    // A second book with the very same records gets none of these UIDs, so a UID is not derived
    // from a record's fields alone.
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
    // The row value is passed to --vcard-version as is.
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
    // The script is run with -c and receives the card file as sys.argv[1]; it prints one JSON list
    // of seven strings per card.
    const Result parsed = run(QStringLiteral("/usr/bin/python3"), {"-c", script, file});
    QVERIFY2(parsed.code == 0, qPrintable(parsed.err));
    Rows cards;
    // Output that is not JSON gives an empty array, and the size check below then fails.
    for (const QJsonValue &card : QJsonDocument::fromJson(parsed.out.toUtf8()).array()) {
        QStringList fields;
        for (const QJsonValue &field : card.toArray())
            fields << field.toString();
        cards << fields;
    }
    QCOMPARE(cards.size(), PeerRecords.size());
    const QStringList uids = uidsIn(readFile(file));
    for (const QStringList &record : PeerRecords) {
        // Cards are matched to records by FN, since the export's card order is not assumed.
        const auto card = std::find_if(cards.begin(), cards.end(), [&](const QStringList &c) {
            return c.value(0) == record.value(0);
        });
        QVERIFY2(card != cards.end(), qPrintable(record.value(0)));
        // Every line break is a plain "\n" to another reader, CR LF too.
        const QString street = QString(record.value(1)).replace(QStringLiteral("\r\n"), "\n");
        QCOMPARE(card->value(1), street);
        // A label is written only beside a street that holds no backslash.
        if (!record.value(1).contains(u'\\'))
            QCOMPARE(card->value(2), street);
        QCOMPARE(card->value(3), record.value(2));
        QCOMPARE(card->value(4), record.value(3));
        // The UID the Python library reads must be one of the UID lines in the file.
        QVERIFY(uids.contains(card->value(5)));
        // PRODID must be the fixed identifier the tool writes.
        QCOMPARE(card->value(6), QStringLiteral("-//QuindoloAgenda//agenda-tool//IT"));
    }
}

void TstAgendaTool::khardListsOurVdir()
{
    const TempAgenda book(PeerRecords);
    const QString folder = book.folder() + QStringLiteral("/contatti");
    // --vdir writes one card file per record into the folder and reports the count.
    const Result exported = tool({"export", "--db", book.path(), "--vdir", folder});
    QCOMPARE(exported.out, QStringLiteral("Esportati 5 record.\n"));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), PeerRecords.size());

    const QString config = book.folder() + QStringLiteral("/khard.conf");
    // A minimal khard configuration that points its only address book at the folder.
    writeFile(config, "[addressbooks]\n[[agenda]]\npath = " + folder.toUtf8() +
                          "\n[general]\ndefault_action = list\n");
    // Runs khard with --parsable for one action; a failure only logs its error and the output is
    // returned anyway, so the checks below fail with the details.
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
        // In the parsable listing the name is a tab-separated field, so it is matched between
        // tabs.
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
    QVERIFY2(addresses.contains(QStringLiteral("'street': 'Via Po 1\\nPiano 2\\nTorino'")),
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
    // Round trip through abook: our vCard to abook's own format, back to vCard, and into a fresh
    // book, where all three records must come out unchanged.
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

// The kinds Google's labels gave the phones reach abook's own fields, and a value under a label
// of the user's own reaches it too.
void TstAgendaTool::abookReadsTheKindOfEachPhone()
{
    const TempAgenda book;
    // The first row gives each phone and e-mail a type label; the second uses labels of its own
    // and leaves the second phone empty.
    const QByteArray google = "First Name,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - "
                              "Value,E-mail 1 - Type,E-mail 1 - Value\r\n"
                              "Anna,Work,02 111,* Mobile,333 222,* Work,anna@lavoro.example\r\n"
                              "Bice,Nonna,0521 000,,,Università,bice@uni.example\r\n";
    // "-" makes the tool read the CSV from standard input, so --format is given.
    QCOMPARE(tool({"import", "--db", book.path(), "--format", "csv", "-"}, google).code, 0);
    const QString cards = book.folder() + QStringLiteral("/rubrica.vcf");
    const QString native = book.folder() + QStringLiteral("/rubrica.abook");
    QCOMPARE(tool({"export", "--db", book.path(), "--output", cards}).code, 0);
    QCOMPARE(
        run(peer(QStringLiteral("abook")), {"--convert", "--informat", "vcard", "--infile", cards,
                                            "--outformat", "abook", "--outfile", native})
            .code,
        0);
    const QByteArray read = readFile(native);
    // Each expected line is wrapped in newlines, so it must be a whole line of abook's file. The
    // phone under the user's own label lands in the plain phone field.
    for (const char *line : {"\nname=Anna\n", "\nemail=anna@lavoro.example\n",
                             "\nworkphone=02 111\n", "\nmobile=333 222\n", "\nname=Bice\n",
                             "\nemail=bice@uni.example\n", "\nphone=0521 000\n"})
        QVERIFY2(read.contains(line), read.constData());
}

void TstAgendaTool::createRefusesAnExistingFile()
{
    const TempAgenda book({{"Mario Rossi"}});
    const QByteArray before = book.bytes();
    // create on an existing book must fail with exit code 2 and say that the file already exists,
    // leaving its bytes as they were.
    const Result refused = tool({"create", "--db", book.path()});
    QCOMPARE(refused.code, 2);
    QVERIFY(refused.err.contains(QStringLiteral("esiste già")));
    QCOMPARE(book.bytes(), before);

    const QString fresh = book.folder() + QStringLiteral("/Nuova.mdb");
    // A new path is created, and the resulting book then passes check.
    QCOMPARE(tool({"create", "--db", fresh}).code, 0);
    QCOMPARE(tool({"check", "--db", fresh}).code, 0);
}

void TstAgendaTool::check_data()
{
    // damage picks a change made below; code is the expected exit status (0 sound or only remarks,
    // 1 problems found, 2 unusable or refused); said is a text that must appear in the output.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("sound") << "" << 0 << "integra";
    QTest::newRow("row without a name") << "empty name" << 1 << "rowid 3";
    QTest::newRow("damaged table page") << "page" << 1 << "SQLite";
    QTest::newRow("not a database") << "text" << 2 << "inutilizzabile";
    QTest::newRow("name of NUL and control characters") << "control name" << 1 << "rowid 3";
    QTest::newRow("a view") << "view" << 0 << "vista \"elenco\"";
    QTest::newRow("a trigger on another table") << "other trigger" << 0 << "trigger \"segna\"";
    QTest::newRow("a trigger on Rubrica") << "trigger" << 2 << "\"pulisci\"";
    QTest::newRow("index with letter case") << "binary index" << 1 << "nessun indice";
    QTest::newRow("name changed by another program, key left")
        << "stale key" << 1 << "rowid 2 (\"Zeta\") ha una chiave del nome";
    // No damage is applied in this row or the next: TempAgenda inserts rows without a name key or
    // UID, so the two rows it added are reported as missing both, with exit code 0.
    QTest::newRow("rows added by another program without keys")
        << "" << 0 << "2 record senza chiave";
    QTest::newRow("rows added by another program without UIDs") << "" << 0 << "2 record senza UID";
}

void TstAgendaTool::check()
{
    QFETCH(QString, damage);
    QFETCH(int, code);
    QFETCH(QString, said);
    const TempAgenda book({{"Mario Rossi", "Via Roma 1"}, {"Anna", "", "02 1"}});
    if (damage == QLatin1String("empty name")) {
        // ignore_check_constraints lets the empty name past the table's CHECK, so the third row,
        // rowid 3, breaks the rule that check looks for.
        book.exec(QStringLiteral("PRAGMA ignore_check_constraints = 1; "
                                 "INSERT INTO Rubrica (Nome) VALUES ('')"));
    } else if (damage == QLatin1String("page")) {
        // Page 2 is the root of table Rubrica in a book this small.
        QByteArray bytes = book.bytes();
        // The SQLite header holds the page size as a big-endian 16-bit number at offset 16.
        const qsizetype pageSize = (uchar(bytes.at(16)) << 8) | uchar(bytes.at(17));
        QVERIFY(bytes.size() >= 2 * pageSize);
        // Pages are numbered from 1, so page 2 starts pageSize bytes into the file; the whole page
        // is overwritten with a filler byte.
        bytes.replace(pageSize, pageSize, QByteArray(pageSize, '\x5a'));
        writeFile(book.path(), bytes);
    } else if (damage == QLatin1String("text")) {
        // The book is replaced by plain text, which is not an SQLite file at all.
        writeFile(book.path(), "Nome,Indirizzo\r\nnon è un database\r\n");
    } else if (damage == QLatin1String("control name")) {
        // Casting a blob to TEXT puts raw bytes into the name, including a NUL that a string
        // literal could not hold; the row becomes rowid 3.
        book.exec(QStringLiteral("INSERT INTO Rubrica (Nome) VALUES (CAST(x'000107' AS TEXT))"));
    } else if (damage == QLatin1String("view")) {
        // A view is only noted: exit code 0, with the view named in the output.
        book.exec(QStringLiteral("CREATE VIEW elenco AS SELECT Nome FROM Rubrica"));
    } else if (damage == QLatin1String("other trigger")) {
        // A trigger on another table cannot touch Rubrica, so it is only noted, with exit code 0.
        book.exec(QStringLiteral("CREATE TABLE Note (x); CREATE TRIGGER segna AFTER INSERT ON "
                                 "Note BEGIN DELETE FROM Note; END"));
    } else if (damage == QLatin1String("trigger")) {
        // A trigger on Rubrica that deletes rows on every insert makes the book refused, with exit
        // code 2.
        book.exec(QStringLiteral("CREATE TRIGGER pulisci AFTER INSERT ON Rubrica BEGIN "
                                 "DELETE FROM Rubrica WHERE rowid <> new.rowid; END"));
    } else if (damage == QLatin1String("stale key")) {
        // Every key is set to lower(Nome) first, and then one name is changed, so rowid 2 ends up
        // holding a key of its old name.
        book.exec(QStringLiteral("UPDATE Rubrica SET NomeChiave = lower(Nome); "
                                 "UPDATE Rubrica SET Nome = 'Zeta' WHERE Nome = 'Anna'"));
    } else if (damage == QLatin1String("binary index")) {
        // Both indexes are dropped and a case-sensitive index takes the Nome name, so check finds
        // no index it can use.
        book.exec(QStringLiteral("DROP INDEX NomeChiave; DROP INDEX Nome; "
                                 "CREATE INDEX Nome ON Rubrica (Nome COLLATE BINARY)"));
    }
    const Result result = tool({"check", "--db", book.path()});
    QVERIFY2(result.code == code, qPrintable(result.out + result.err));
    QVERIFY2((result.out + result.err).contains(said), qPrintable(result.out + result.err));
    // Only an unusable book must be named by its path in standard output.
    if (code == 2) // an unusable book is named
        QVERIFY2(result.out.contains(book.path()), qPrintable(result.out));
}

namespace {

// A book another program made or changed, as each case of the tests below needs it.
void makeHostileBook(const TempAgenda &book, const QString &kind)
{
    // Same trigger as in check: every insert into Rubrica would delete the other rows.
    if (kind == QLatin1String("trigger")) {
        book.exec(QStringLiteral("CREATE TRIGGER pulisci AFTER INSERT ON Rubrica BEGIN "
                                 "DELETE FROM Rubrica WHERE rowid <> new.rowid; END"));
    } else if (kind == QLatin1String("rowid column")) {
        // A real column named rowid hides SQLite's implicit rowid, so "rowid" in a query no longer
        // means the row's identity.
        book.exec(QStringLiteral("DROP TABLE Rubrica; CREATE TABLE Rubrica (Nome TEXT, Indirizzo "
                                 "TEXT, Telefono TEXT, \"e-Mail\" TEXT, rowid INTEGER);"
                                 "CREATE INDEX Nome ON Rubrica (Nome COLLATE NOCASE);"
                                 "INSERT INTO Rubrica VALUES ('Anna', '', '', '', 1)"));
    } else if (kind == QLatin1String("without rowid")) {
        // A WITHOUT ROWID table has no rowid at all.
        book.exec(QStringLiteral("DROP TABLE Rubrica; CREATE TABLE Rubrica (Nome TEXT PRIMARY KEY, "
                                 "Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT) WITHOUT ROWID;"
                                 "CREATE INDEX Nome ON Rubrica (Nome COLLATE NOCASE);"
                                 "INSERT INTO Rubrica VALUES ('Anna', '', '', '')"));
    } else if (kind == QLatin1String("damaged page")) {
        // The leaf holding the first records: the window stops on it, an insert at the end
        // would not.
        book.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                 "WHERE i < 2000) INSERT INTO Rubrica (Nome, Indirizzo, Telefono, "
                                 "\"e-Mail\") SELECT 'Nome ' || i, "
                                 "'Via ' || i, i, '' FROM n"));
        qint64 page = 0;
        {
            Database db(book.path());
            // The dbstat virtual table lists the table's pages; ordering by path gives the
            // leftmost leaf, the one holding the first records.
            Statement leaf(db.handle(), "SELECT pageno FROM dbstat WHERE name = 'Rubrica' AND "
                                        "pagetype = 'leaf' ORDER BY path LIMIT 1");
            QVERIFY(leaf.step());
            page = leaf.integer(0);
        }
        QByteArray bytes = book.bytes();
        const qsizetype pageSize = (uchar(bytes.at(16)) << 8) | uchar(bytes.at(17));
        // Page numbers start at 1, so page n begins at (n - 1) * pageSize.
        bytes.replace((page - 1) * pageSize, pageSize, QByteArray(pageSize, '\x5a'));
        writeFile(book.path(), bytes);
    }
}

} // namespace

void TstAgendaTool::refusesBooksItCannotVouchFor_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("said");
    // Each row pairs a kind of altered book with the command run on it and a text the error must
    // contain.
    QTest::newRow("import, trigger on Rubrica") << "trigger"
                                                << "import"
                                                << "\"pulisci\"";
    QTest::newRow("export, trigger on Rubrica") << "trigger"
                                                << "export"
                                                << "\"pulisci\"";
    QTest::newRow("import, column named rowid") << "rowid column"
                                                << "import"
                                                << "rowid";
    QTest::newRow("import, WITHOUT ROWID") << "without rowid"
                                           << "import"
                                           << "WITHOUT ROWID";
    QTest::newRow("import, damaged page") << "damaged page"
                                          << "import"
                                          << "danneggiato";
}

void TstAgendaTool::refusesBooksItCannotVouchFor()
{
    QFETCH(QString, kind);
    QFETCH(QString, command);
    QFETCH(QString, said);
    const TempAgenda book;
    makeHostileBook(book, kind);
    const QString input = book.folder() + QStringLiteral("/nuovi.csv");
    // The input is written before the book's bytes are taken, so before covers only the book.
    writeFile(input, "Nome,Indirizzo,Telefono,e-Mail\r\nZeno,,,\r\n");
    const QByteArray before = book.bytes();
    const QString output = book.folder() + QStringLiteral("/uscita.csv");
    const Result result = tool(
        command == QLatin1String("import")
            ? QStringList{"import", "--db", book.path(), "--format", "csv", input}
            : QStringList{"export", "--db", book.path(), "--format", "csv", "--output", output});
    // Every case is refused with exit code 2, the error names the book and the reason, the book is
    // unchanged, and an export leaves no output file.
    QCOMPARE(result.code, 2);
    QVERIFY2(result.err.contains(book.path()) && result.err.contains(said), qPrintable(result.err));
    QCOMPARE(book.bytes(), before);
    QVERIFY(!QFile::exists(output));
}

void TstAgendaTool::exportNeverOverwritesTheBook_data()
{
    QTest::addColumn<QString>("how");
    // Four ways of naming the book itself as the export target.
    QTest::newRow("the book itself") << "same";
    QTest::newRow("a symbolic link to it") << "symlink";
    QTest::newRow("a hard link to it") << "hardlink";
    QTest::newRow("another spelling of its path") << "dots";
}

void TstAgendaTool::exportNeverOverwritesTheBook()
{
    QFETCH(QString, how);
    const TempAgenda book(Rows{{"Mario Rossi", "Via Roma 1"}});
    const QByteArray before = book.bytes();
    QString output = book.path();
    if (how == QLatin1String("symlink")) {
        output = book.folder() + QStringLiteral("/collegamento.vcf");
        QVERIFY(QFile::link(book.path(), output));
    } else if (how == QLatin1String("hardlink")) {
        output = book.folder() + QStringLiteral("/stesso.vcf");
        // POSIX link() returns 0 when the second name is made.
        QCOMPARE(::link(QFile::encodeName(book.path()).constData(),
                        QFile::encodeName(output).constData()),
                 0);
    } else if (how == QLatin1String("dots")) {
        // folder/./../<folder name>/Agenda.mdb resolves back to the book's own path.
        output = book.folder() + QStringLiteral("/./../") + QDir(book.folder()).dirName() +
                 QStringLiteral("/Agenda.mdb");
    }
    const Result result =
        tool({"export", "--db", book.path(), "--format", "vcard", "--output", output});
    QCOMPARE(result.code, 2);
    QVERIFY2(result.err.contains(QStringLiteral("agenda stessa")), qPrintable(result.err));
    QCOMPARE(book.bytes(), before);
    // In every case output is the book itself under some name, so its size must still be that of
    // the untouched book.
    QCOMPARE(QFileInfo(output).size(), before.size());
}

void TstAgendaTool::failedExportKeepsTheOldFileAndSaysWhy()
{
    const TempAgenda book;
    // 500 rows make the CSV well past 8 KiB, so the limited write is sure to fail partway.
    book.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 500) INSERT INTO Rubrica (Nome, Indirizzo, Telefono, "
                             "\"e-Mail\") SELECT 'Nome ' || i, "
                             "'Via Lunga ' || i, i, 'x' || i || '@example.it' FROM n"));
    const QString output = book.folder() + QStringLiteral("/rubrica.csv");
    writeFile(output, "vecchio contenuto\n");

    // A file size limit, which the tool inherits, makes every write past 8 KiB fail.
    const Result limited = [&] {
        const FileSizeLimit limit(8192);
        return tool({"export", "--db", book.path(), "--format", "csv", "--output", output});
    }();
    QCOMPARE(limited.code, 2);
    QVERIFY2(limited.err.contains(output) && limited.err.contains(QStringLiteral("dimensione")),
             qPrintable(limited.err));
    QFile kept(output);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("vecchio contenuto\n"));
    // Only the book and the old rubrica.csv remain in the folder.
    QCOMPARE(QDir(book.folder()).entryList(QDir::Files).size(), 2); // no temporary file left

    // A really full disk, where a tiny file system can be mounted (root, as in CI).
    QTemporaryDir small;
    // Runs any program and reports whether it finished normally with exit code 0; used for both
    // mount and umount.
    const auto mount = [&](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    // Only as root and where a 16 KiB tmpfs can be mounted; otherwise this part is passed over
    // without failing.
    if (geteuid() == 0 &&
        mount("mount", {"-t", "tmpfs", "-o", "size=16k", "tmpfs", small.path()})) {
        // The unique_ptr's deleter unmounts when the block ends, also when a QCOMPARE returns
        // early; it never deletes the QTemporaryDir itself.
        const std::unique_ptr<QTemporaryDir, std::function<void(QTemporaryDir *)>> unmount(
            &small, [&](QTemporaryDir *dir) { mount("umount", {dir->path()}); });
        const QString onFullDisk = small.filePath(QStringLiteral("rubrica.csv"));
        writeFile(onFullDisk, "vecchio contenuto\n");
        const Result full =
            tool({"export", "--db", book.path(), "--format", "csv", "--output", onFullDisk});
        QCOMPARE(full.code, 2);
        QVERIFY2(full.err.contains(onFullDisk) &&
                     full.err.contains(QStringLiteral("spazio su disco esaurito")),
                 qPrintable(full.err));
        QFile old(onFullDisk);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("vecchio contenuto\n"));
        // Only the old file is left on the small file system.
        QCOMPARE(QDir(small.path()).entryList(QDir::Files).size(), 1);
    }

    // Standard output on a full device.
    const Result full =
        tool({"export", "--db", book.path(), "--format", "csv"},
             [](QProcess &process) { process.setStandardOutputFile(QStringLiteral("/dev/full")); });
    // Written in place, part of it may be out: done in part.
    QCOMPARE(full.code, 1);
    QVERIFY2(full.err.contains(QStringLiteral("spazio su disco esaurito")), qPrintable(full.err));
}

void TstAgendaTool::aPathIsNeverReadAsAnSqliteUri()
{
    QTemporaryDir folder;
    const QString other = folder.filePath(QStringLiteral("altra.db"));
    {
        // A real database made directly with SQLite, which "file:altra.db" would name if it were
        // read as a URI.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(other).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE Altro (x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::ReadOnly));
    const QByteArray before = otherFile.readAll();
    otherFile.close();
    const auto inFolder = [&](QProcess &process) { process.setWorkingDirectory(folder.path()); };

    // Both names begin with "file:", and the second has a query; each must be taken as a plain
    // file name in the working directory.
    for (const QString &name :
         {QStringLiteral("file:altra.db"), QStringLiteral("file:nuova.db?mode=memory")}) {
        const Result made = tool({"create", "--db", name}, inFolder);
        QVERIFY2(made.code == 0, qPrintable(made.err));
        // The file must exist under its literal name, query included.
        QVERIFY2(QFile::exists(folder.filePath(name)), qPrintable(name));
        QCOMPARE(tool({"check", "--db", name}, inFolder).code, 0);
    }
    QVERIFY(otherFile.open(QIODevice::ReadOnly));
    // The other database's bytes must be untouched by both runs.
    QCOMPARE(otherFile.readAll(), before);
}

void TstAgendaTool::csvExportWritesNoFormulas()
{
    const TempAgenda book({{"=2*21", "+39 Via", "-1", "=HYPERLINK(\"http://evil.example/\"&A1)"},
                           {"@nome", "\tTab", "\rCR", "'già"},
                           {"Mario", "-2/3", "+39 (055) 223.3445", "+39@x.it"}});
    const QString file = book.folder() + QStringLiteral("/uscita.csv");
    QCOMPARE(tool({"export", "--db", book.path(), "--format", "csv", "--output", file}).code, 0);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // In the expected bytes, cells starting with =, @, a tab, a CR or an apostrophe, and some
    // starting with +, gain a leading apostrophe; -1, -2/3 and the phone +39 (055) 223.3445 stay
    // bare. Fields holding quotes or a CR are quoted, with inner quotes doubled.
    QCOMPARE(written.readAll(),
             QByteArray("Nome,Indirizzo,Telefono,e-Mail\r\n"
                        "'=2*21,'+39 Via,-1,\"'=HYPERLINK(\"\"http://evil.example/\"\"&A1)\"\r\n"
                        "'@nome,'\tTab,\"'\rCR\",''già\r\n"
                        "Mario,-2/3,+39 (055) 223.3445,'+39@x.it\r\n"));
    // Read back, every cell is what it was.
    const TempAgenda again;
    QCOMPARE(tool({"import", "--db", again.path(), file}).code, 0);
    // Import removes the added apostrophes, so the new book's rows equal the original ones.
    QCOMPARE(again.rows(), book.rows());
}

void TstAgendaTool::readsEveryLineEnd_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("expected");
    // A lone CR ends a record in CSV.
    QTest::newRow("CSV, CR only (old Mac)")
        << "csv" << QByteArray("Nome,Indirizzo,Telefono,e-Mail\rAnna,Via A,1,a@x.it\rBruno,,,\r")
        << Rows{{"Anna", "Via A", "1", "a@x.it"}, {"Bruno", "", "", ""}};
    // A lone CR ends a record even among CRLF ends, while one inside quotes stays part of the
    // field.
    QTest::newRow("CSV, a lone CR among CRLF, and one inside quotes")
        << "csv"
        << QByteArray("Nome,Indirizzo,Telefono,e-Mail\r\nAnna,,,\rBruno,,2,\r\n"
                      "Carla,\"Via\rRoma\",,\r\n")
        << Rows{{"Anna", "", "", ""}, {"Bruno", "", "2", ""}, {"Carla", "Via\rRoma", "", ""}};
    // A lone CR among LF line ends still ends a vCard line.
    QTest::newRow("vCard, a lone CR among LF")
        << "vcard" << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:Anna\rTEL:123\nEND:VCARD\n")
        << Rows{{"Anna", "", "123", ""}};
    QTest::newRow("vCard, CR only")
        << "vcard"
        << QByteArray("BEGIN:VCARD\rVERSION:3.0\rFN:Anna\rEMAIL:a@x.it\rEND:VCARD\r"
                      "BEGIN:VCARD\rVERSION:3.0\rFN:Bruno\rEND:VCARD\r")
        << Rows{{"Anna", "", "", "a@x.it"}, {"Bruno", "", "", ""}};
}

void TstAgendaTool::readsEveryLineEnd()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, expected);
    const TempAgenda book;
    const QString file = book.folder() + QStringLiteral("/input");
    writeFile(file, bytes);
    const Result result = tool({"import", "--db", book.path(), "--format", format, file});
    QVERIFY2(result.code == 0, qPrintable(result.out + result.err));
    QCOMPARE(book.rows(), expected);
}

void TstAgendaTool::invisibleNamesAreRejected()
{
    const TempAgenda book;
    const QString file = book.folder() + QStringLiteral("/input.csv");
    // Row 1 has a name of two control characters, row 3 one of a zero-width space; neither counts
    // as a name.
    writeFile(file, QByteArray("Nome,Indirizzo,Telefono,e-Mail\r\n\"\x01\x02\",Via X,,\r\n"
                               "Anna,,,\r\n\"\u200b\",,,\r\n"));
    const Result result = tool({"import", "--db", book.path(), "--format", "csv", file});
    // Two discarded records give exit code 1; the book holds only the valid record.
    QCOMPARE(result.code, 1);
    QVERIFY2(result.out.contains(QStringLiteral("Record 1 (riga 2) scartato: manca il nome.")) &&
                 result.out.contains(QStringLiteral("Record 3 (riga 4) scartato")),
             qPrintable(result.out));
    QCOMPARE(book.rows(), (Rows{{"Anna", "", "", ""}}));
}

// Keys another program left missing or stale are mended when asked, and only then.
void TstAgendaTool::checkRepairMendsNameKeys()
{
    const TempAgenda book({{"Èrcole"}, {"Anna"}, {"Zeno"}});
    // The first key already fits its name, the second row keeps its old key after being renamed,
    // and the third has no key at all.
    book.exec(QStringLiteral("UPDATE Rubrica SET NomeChiave = 'ercole' WHERE Nome = 'Èrcole'; "
                             "UPDATE Rubrica SET NomeChiave = 'anna', Nome = 'Àlvaro' "
                             "WHERE Nome = 'Anna'"));
    const QByteArray before = book.bytes();
    // Exit code 1 reports the missing and stale keys, but the file stays byte for byte the same.
    QCOMPARE(tool({"check", "--db", book.path()}).code, 1);
    QCOMPARE(book.bytes(), before); // a check alone changes nothing

    const Result repaired = tool({"check", "--repair", "--db", book.path()});
    QVERIFY2(repaired.code == 0, qPrintable(repaired.out + repaired.err));
    // One key added (the third row) and one corrected (the renamed row).
    QVERIFY2(repaired.out.contains(QStringLiteral("aggiunte: 1, corrette: 1")),
             qPrintable(repaired.out));
    QCOMPARE(tool({"check", "--db", book.path()}).code, 0);
    Database db(book.path());
    Statement keys(db.handle(),
                   "SELECT group_concat(NomeChiave, '|') FROM (SELECT NomeChiave FROM Rubrica "
                   "ORDER BY rowid)");
    QVERIFY(keys.step());
    // The keys are the names in lower case without accents.
    QCOMPARE(keys.text(0), QStringLiteral("ercole|alvaro|zeno"));
    // The rows another program added got their UIDs on the way, each its own.
    QVERIFY2(repaired.out.contains(QStringLiteral("UID assegnati: 3.")), qPrintable(repaired.out));
    // As many distinct UIDs as rows: every UID is different.
    Statement uids(db.handle(), "SELECT count(DISTINCT UID), count(*) FROM Rubrica");
    QVERIFY(uids.step());
    QCOMPARE(uids.integer(0), 3);
    QCOMPARE(uids.integer(1), 3);
    // --repair is refused with export, with exit code 2.
    QCOMPARE(tool({"export", "--repair", "--format", "csv", "--db", book.path()}).code, 2);
}

// A damaged book is only read: neither check --repair nor export (the way to save what still
// reads) writes into it.
void TstAgendaTool::aDamagedBookIsNeverWritten()
{
    const TempAgenda book({{"Mario Rossi", "Via Roma 1"}, {"Anna", "", "02 1"}});
    // Every key is made stale, so a repair that went through would have rows to write.
    book.exec(QStringLiteral("UPDATE Rubrica SET NomeChiave = 'vecchia'"));
    QByteArray bytes = book.bytes();
    const qsizetype pageSize = (uchar(bytes.at(16)) << 8) | uchar(bytes.at(17));
    // Same page-2 damage as in check.
    bytes.replace(pageSize, pageSize, QByteArray(pageSize, '\x5a')); // page 2: Rubrica's root
    writeFile(book.path(), bytes);
    // Repair on the damaged book exits 1 and writes nothing.
    QCOMPARE(tool({"check", "--repair", "--db", book.path()}).code, 1);
    QCOMPARE(book.bytes(), bytes);
    // The export's result is not checked here; only the book's bytes count.
    tool({"export", "--format", "csv", "--output", book.folder() + "/salvati.csv", "--db",
          book.path()});
    QCOMPARE(book.bytes(), bytes);
}

// Export lists the records as the window walks them: by the folded name once every row has its
// key, else in the order of the first version, which the book then still gives.
void TstAgendaTool::exportFollowsTheWindowsOrder()
{
    // TempAgenda inserts rows without keys, so the first export runs before any row has its key.
    const TempAgenda book({{"Zeno"}, {"Èrica"}, {"anna"}, {"Àlvaro"}});
    auto exported = [&] {
        const Result result = tool({"export", "--format", "csv", "--db", book.path()});
        QStringList names;
        // Each line's first comma-separated field is its name; mid(1) drops the header. The names
        // here hold no comma.
        for (const QString &line : result.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            names << line.section(QLatin1Char(','), 0, 0);
        return names.mid(1);
    };
    // Without keys, the order is the one SQLite's NOCASE collation gives: it folds only ASCII
    // letters, so names beginning with accented letters sort after z.
    QCOMPARE(exported(), QStringList({"anna", "Zeno", "Àlvaro", "Èrica"}));
    QCOMPARE(tool({"check", "--repair", "--db", book.path()}).code, 0);
    // Once check --repair has given every row its key, export follows the folded keys: alvaro,
    // anna, erica, zeno.
    QCOMPARE(exported(), QStringList({"Àlvaro", "anna", "Èrica", "Zeno"}));
}

// Builds main around a QCoreApplication, with no GUI, and runs every test slot.
QTEST_GUILESS_MAIN(TstAgendaTool)
#include "tst_agenda_tool.moc"
