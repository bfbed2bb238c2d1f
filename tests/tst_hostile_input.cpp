// SPDX-License-Identifier: GPL-3.0-or-later
// Files made elsewhere, read as an attacker would make them: books wired with triggers and
// views, damaged Jet files, odd export targets, leftovers of killed work. None may change the
// book, write where it was not meant to, or take the program down.
#include "../formats/FormatError.h"
#include "../formats/JetChildSource.h"
#include "../store/Database.h"
#include "../store/Statement.h"
#include "support/FormHarness.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the command-line tool built with the tests as a separate process, with input on its
// standard input; callers read the exit code and the out and err texts of the Result it returns.
Result tool(const QStringList &arguments, const QByteArray &input = {})
{
    return run(QStringLiteral(AGENDA_TOOL), arguments, input);
}

// A file that cannot be opened reads as an empty array rather than failing here, so a missing file
// compares unequal to any content.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper only: on a failed open or a short write the test is
// marked failed, but the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Hidden and system entries are listed so that dot-named temporary files show up; sorting by name
// keeps comparisons with literal lists stable, and a leading '.' sorts before the capital letters
// used here.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// True when no process holds the lock our temporary files carry while they are being written.
bool nobodyHolds(const QString &path)
{
    // Opened read-only, so checking never needs write access; a path that cannot be opened, such
    // as one already removed, counts as free.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return true;
    // LOCK_NB makes the call return at once instead of waiting; if it succeeds, closing the
    // descriptor on the next line releases the lock taken here.
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return free;
}

// A book another program wired so that one of our writes would run its statements.
void wire(const TempAgenda &book, const QString &kind)
{
    // A new book has its own Agenda with its identity: the other program put its own in its
    // place.
    if (kind.contains(QLatin1String("Agenda")))
        book.exec(QStringLiteral("DROP TABLE Agenda"));
    // The four kinds whose names contain "Agenda" first lose the book's own table above. The
    // lower-case "agenda" is still the same table name to SQLite, which ignores case. Its row
    // already has an Id, so a write would be an UPDATE, and the quote in the trigger's name tests
    // how messages quote names. The view yields no rows (WHERE 0), and its INSTEAD OF trigger
    // rewrites every Rubrica row.
    if (kind == QLatin1String("trigger on Agenda"))
        book.exec(QStringLiteral("CREATE TABLE Agenda (Id TEXT NOT NULL); CREATE TRIGGER wipe "
                                 "AFTER INSERT ON Agenda BEGIN DELETE FROM Rubrica; END"));
    else if (kind == QLatin1String("view Agenda"))
        book.exec(QStringLiteral("CREATE VIEW Agenda AS SELECT NULL AS Id WHERE 0; CREATE TRIGGER "
                                 "forge INSTEAD OF INSERT ON Agenda BEGIN UPDATE Rubrica SET "
                                 "Nome = 'Falso', Telefono = '000'; END"));
    else if (kind == QLatin1String("update trigger on Agenda"))
        book.exec(QStringLiteral("CREATE TABLE agenda (Id TEXT); INSERT INTO agenda VALUES "
                                 "('c0ffee00-0000-4000-8000-000000000000'); CREATE TRIGGER "
                                 "\"strano'nome\" AFTER UPDATE ON agenda BEGIN DELETE FROM "
                                 "Rubrica; END"));
    else if (kind == QLatin1String("Agenda of another program"))
        book.exec(QStringLiteral("CREATE TABLE Agenda (Giorno TEXT, Impegno TEXT)"));
    else if (kind == QLatin1String("trigger on Dettagli"))
        book.exec(QStringLiteral("CREATE TRIGGER svuota AFTER INSERT ON Dettagli BEGIN DELETE "
                                 "FROM Rubrica; END"));
    else if (kind == QLatin1String("trigger on Rubrica"))
        book.exec(QStringLiteral("CREATE TRIGGER pulisci AFTER UPDATE ON Rubrica BEGIN DELETE "
                                 "FROM Rubrica WHERE rowid <> new.rowid; END"));
}

// Files are handled as a run of 4096-byte pages; every offset below is page * JetPage plus a place
// within that page.
constexpr qsizetype JetPage = 4096;

// Fixture paths sit under the jet folder of AGENDA_FIXTURES.
QString jetFixture(const QString &name)
{
    return QStringLiteral(AGENDA_FIXTURES "/jet/") + name;
}

// Reads four bytes as a little-endian unsigned value by shifting from the last byte down to the
// first, so the byte at at+3 is the most significant. For example, 01 02 00 00 gives 0x0201 = 513.
// Any range that runs outside the array gives 0.
quint32 int32At(const QByteArray &bytes, qsizetype at)
{
    if (at < 0 || at + 4 > bytes.size())
        return 0;
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uchar(bytes.at(at + i));
    return value;
}

// The writing counterpart of int32At, but with no range check: the caller must leave four bytes at
// at.
void setInt32At(QByteArray &bytes, qsizetype at, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

// Table definitions (page type 2) of a Jet 4 file, and Rubrica's: the one that names the field
// Indirizzo (in UCS-2).
QList<qsizetype> definitionPages(const QByteArray &bytes)
{
    QList<qsizetype> pages;
    // The first byte of each page is its type; integer division drops any trailing partial page.
    for (qsizetype page = 0; page < bytes.size() / JetPage; ++page) {
        if (bytes.at(page * JetPage) == 2)
            pages << page;
    }
    return pages;
}

// The char16_t literal is laid out in host byte order, so these 18 bytes match the file's
// little-endian text only on a little-endian host; fromRawData does not copy, which is fine
// because the literal has static storage.
qsizetype rubricaDefinition(const QByteArray &bytes)
{
    const QByteArray field =
        QByteArray::fromRawData(reinterpret_cast<const char *>(u"Indirizzo"), 2 * 9);
    for (qsizetype page : definitionPages(bytes)) {
        if (bytes.mid(page * JetPage, JetPage).contains(field))
            return page;
    }
    // -1 when no definition page holds the name.
    return -1;
}

QList<qsizetype> rubricaDataPages(const QByteArray &bytes)
{
    const qsizetype definition = rubricaDefinition(bytes);
    QList<qsizetype> pages;
    for (qsizetype page = 0; page < bytes.size() / JetPage; ++page) {
        // A data page belongs to Rubrica when the 32-bit value at offset 4 is the definition page
        // number. If no definition was found, -1 equals no unsigned 32-bit value, so the list is
        // empty.
        if (bytes.at(page * JetPage) == 1 && int32At(bytes, page * JetPage + 4) == definition)
            pages << page;
    }
    return pages;
}

// The place (page and row) of a long text kept in a chain of pages, and where its header
// lies in the row.
struct ChainedMemo
{
    // -1 means no long text was found.
    qsizetype header = -1;
    // Packs a page number in the upper 24 bits and a row number in the low 8, as rowStart unpacks
    // it.
    quint32 firstPart = 0;
};

// Scans every byte position of each Rubrica data page for an 8-byte candidate. The first word must
// have a zero top byte and a low 24-bit length above 1000. The second word must point to a page
// inside the file, with a row below 4, whose bytes 4 to 7 read "LVAL". The first match wins. For
// example, part 0x00000502 names page 5, row 2.
ChainedMemo chainedMemo(const QByteArray &bytes)
{
    for (qsizetype page : rubricaDataPages(bytes)) {
        // The bound keeps both words inside the current page.
        for (qsizetype at = page * JetPage + 14; at + 8 <= (page + 1) * JetPage; ++at) {
            const quint32 header = int32At(bytes, at);
            const quint32 part = int32At(bytes, at + 4);
            const qsizetype partPage = part >> 8;
            if ((header & 0xff000000) == 0 && (header & 0xffffff) > 1000 &&
                partPage * JetPage + 8 <= bytes.size() && (part & 0xff) < 4 &&
                bytes.mid(partPage * JetPage + 4, 4) == "LVAL")
                return {at, part};
        }
    }
    // Nothing matched; craftedJet turns this into an empty array.
    return {};
}

// Where a row of a data page begins.
qsizetype rowStart(const QByteArray &bytes, quint32 place)
{
    // With place 0x0502, the row table entry is read at 5 * 4096 + 14 + 2 * 2 = 20498. An entry of
    // 0x0f80 gives 20480 + 3968 = 24448. The 0x1fff mask keeps only the low 13 bits, so the bytes
    // of the next entry, which int32At also reads, do not count.
    const qsizetype page = place >> 8;
    const qsizetype row = place & 0xff;
    return page * JetPage + (int32At(bytes, page * JetPage + 14 + 2 * row) & 0x1fff);
}

// A fixture with one planned change, the kind a damaged disk or an attacker makes.
QByteArray craftedJet(const QString &change)
{
    // Both usage-map changes write the same byte. They differ only in which definition page is
    // hit: the first of all the definition pages, or Rubrica's.
    if (change == QLatin1String("catalog usage map") ||
        change == QLatin1String("Rubrica usage map")) {
        QByteArray bytes = bytesOf(jetFixture(QStringLiteral("jet4.mdb")));
        const qsizetype page = change.startsWith(QLatin1String("catalog"))
                                   ? definitionPages(bytes).first()
                                   : rubricaDefinition(bytes);
        // The row number of the pointer to the table's usage map.
        bytes[page * JetPage + 55] = char(0xff);
        return bytes;
    }
    if (change == QLatin1String("invalid text")) {
        // The first name, stored as UCS-2, begins with half of a surrogate pair.
        QByteArray bytes = bytesOf(jetFixture(QStringLiteral("jet4.mdb")));
        const QByteArray name =
            QByteArray::fromRawData(reinterpret_cast<const char *>(u"Rossi Mario"), 2 * 11);
        // Looks for the name as UTF-16 text; if it is absent the result is empty, and the test's
        // isEmpty check fails.
        const qsizetype at = bytes.indexOf(name);
        if (at < 0)
            return {};
        // Bytes 00 D8, read little-endian, give 0xD800, with the rest of the name following it.
        bytes[at] = '\0';
        bytes[at + 1] = char(0xd8);
        return bytes;
    }
    // Bytes 12 and 13 of the first Rubrica data page both become 0xff, so the 16-bit value there
    // is 65535 in either byte order. first() needs the fixture to have at least one Rubrica data
    // page.
    if (change == QLatin1String("row count")) {
        QByteArray bytes = bytesOf(jetFixture(QStringLiteral("jet4.mdb")));
        const qsizetype page = rubricaDataPages(bytes).first();
        bytes[page * JetPage + 12] = char(0xff);
        bytes[page * JetPage + 13] = char(0xff);
        return bytes;
    }
    // The remaining changes work on the memo fixture; a change name matched nowhere falls through
    // and gets that fixture back unchanged.
    QByteArray bytes = bytesOf(jetFixture(QStringLiteral("jet4-memo.mdb")));
    const ChainedMemo memo = chainedMemo(bytes);
    if (memo.header < 0)
        return {};
    // Overwrites the first four bytes of the first part's row with that part's own place, so
    // following the pointer stored there leads back to the same row.
    if (change == QLatin1String("memo chain loops"))
        setInt32At(bytes, rowStart(bytes, memo.firstPart), memo.firstPart);
    else if (change == QLatin1String("memo shorter than said"))
        setInt32At(bytes, memo.header, int32At(bytes, memo.header) - 2);
    else if (change == QLatin1String("memo longer than said"))
        setInt32At(bytes, memo.header, int32At(bytes, memo.header) + 2);
    return bytes;
}

} // namespace

// QtTest runs the private slots in the order they are declared. initTestCase points JetChildSource
// at the real reader once, and init resets the lock wait before every test, so a test that changes
// the reader or the silence limit must put them back itself.
class HostileInputTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { JetChildSource::setReaderProgram(QStringLiteral(AGENDA_JET_READER)); }
    // Runs before each test, so a lock wait changed by one test never reaches the next.
    void init() { Database::setLockWait(200); }

    // A reader taken down by libmdb ends by a signal, or under the sanitizers by their report.
    void damagedJetFilesStopTheConversion_data()
    {
        // change names a craftedJet edit; reason is a fragment that the tool's error text must
        // contain.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("catalog usage map") << "catalog usage map"
                                           << "(la lettura si ";
        QTest::newRow("Rubrica usage map") << "Rubrica usage map"
                                           << "(la lettura si ";
        QTest::newRow("more rows on a page than the table has") << "row count"
                                                                << "Il file è danneggiato: ";
        QTest::newRow("text that is not valid") << "invalid text"
                                                << "il record 1 ha un testo non valido";
        QTest::newRow("long text chain loops") << "memo chain loops"
                                               << "rimanda a sé stesso";
        QTest::newRow("long text shorter than said") << "memo shorter than said"
                                                     << "diversa da quella dichiarata";
        QTest::newRow("long text longer than said") << "memo longer than said"
                                                    << "diversa da quella dichiarata";
    }
    // A crafted file is tried three ways: converted by the tool, imported into another book, and
    // opened in the window. Each must fail with a reason, and none may touch the crafted file or
    // the other book, or leave anything in the folder.
    void damagedJetFilesStopTheConversion()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        const QByteArray original = craftedJet(change);
        // Empty means craftedJet could not find where to put its change in the fixture.
        QVERIFY(!original.isEmpty());
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Agenda.mdb"));
        writeFile(path, original);

        const Result converted = tool({"convert", "--db", path});
        QCOMPARE(converted.code, 2);
        // Accepts either the convert-specific opening, which carries the path, or the general
        // damaged-file phrase.
        QVERIFY2(converted.err.startsWith(QStringLiteral("agenda-tool: %1: Il file Jet è "
                                                         "danneggiato e non può essere convertito")
                                              .arg(path)) ||
                     converted.err.contains(QStringLiteral("Il file è danneggiato: ")),
                 qPrintable(converted.err));
        QVERIFY2(converted.err.contains(reason), qPrintable(converted.err));
        // Only our own words reach the terminal, none of the reader's.
        for (const QString &line : converted.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(line.startsWith(QLatin1String("agenda-tool: ")) ||
                         line.startsWith(QLatin1String("Conversione annullata")),
                     qPrintable(line));
        // The damaged file stays byte for byte as it was, and no temporary book or kept copy is
        // left beside it.
        QCOMPARE(bytesOf(path), original);
        QCOMPARE(filesIn(folder.path()), QStringList{"Agenda.mdb"});

        // A separate one-contact book checks that a failed import leaves its target's bytes as
        // they were.
        const TempAgenda book({{"Anna"}});
        const QByteArray before = book.bytes();
        const Result imported = tool({"import", "--db", book.path(), "--format", "mdb", path});
        QCOMPARE(imported.code, 2);
        QVERIFY2(imported.err.contains(path) && imported.err.contains("danneggiato"),
                 qPrintable(imported.err));
        QCOMPARE(book.bytes(), before);

        // The window: its question, Sì, the box that says why, and a clean end.
        ScriptedDialogs dialogs;
        // The question is answered Yes, so the window goes on to try the conversion and must then
        // show the critical box.
        dialogs.expectBoxStartingWith(QStringLiteral("Il file \"%1\" è un'agenda").arg(path),
                                      Dialogs::Question + Dialogs::YesNo, std::nullopt,
                                      Dialogs::Yes);
        dialogs.expectBoxStartingWith(
            QStringLiteral("Impossibile convertire l'agenda \"%1\".\n\nIl file ").arg(path),
            Dialogs::Critical, std::nullopt);
        Form1 form(dialogs, folder.path());
        // load returns false after the failure; the boxes are then checked against the script.
        QVERIFY(!form.load());
        VERIFY_BOXES(dialogs);
        QCOMPARE(bytesOf(path), original);
        QCOMPARE(filesIn(folder.path()), QStringList{"Agenda.mdb"});
    }

    void wiredBooksAreNeverChanged_data()
    {
        // exportCode and checkCode are the expected exit codes; named is text that must name what
        // blocks writing.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exportCode");
        QTest::addColumn<int>("checkCode");
        QTest::addColumn<QString>("named");
        QTest::newRow("trigger on Agenda") << "trigger on Agenda" << 0 << 1 << "\"wipe\"";
        QTest::newRow("view Agenda") << "view Agenda" << 0 << 1 << "la vista \"Agenda\"";
        QTest::newRow("update trigger on agenda, odd name")
            << "update trigger on Agenda" << 0 << 1 << "\"strano'nome\"";
        QTest::newRow("Agenda of another program")
            << "Agenda of another program" << 2 << 2 << "non ha il campo Id";
        QTest::newRow("trigger on Dettagli") << "trigger on Dettagli" << 0 << 1 << "\"svuota\"";
        QTest::newRow("trigger on Rubrica") << "trigger on Rubrica" << 2 << 2 << "\"pulisci\"";
    }
    // Each wired book must export (or refuse) without writing, must be reported by check and check
    // --repair, must reject an import, and must be refused by the window, all with its bytes
    // unchanged.
    void wiredBooksAreNeverChanged()
    {
        QFETCH(QString, kind);
        QFETCH(int, exportCode);
        QFETCH(int, checkCode);
        QFETCH(QString, named);
        FormHarness window({{"Rossi Mario", "Via Roma 1", "02 1"}, {"Bianchi Anna"}});
        // Drops the form the harness opened, so the book is wired with no window on it; a new
        // Form1 is made at the end.
        window.form.reset();
        const TempAgenda &book = window.agenda;
        wire(book, kind);
        // Bytes and folder listing are taken after wiring, so they include the trap and are what
        // every step must leave untouched.
        const QByteArray before = book.bytes();
        const QStringList files = filesIn(book.folder());

        const QString csv = QDir(book.folder()).filePath(QStringLiteral("uscita.csv"));
        const Result exported =
            tool({"export", "--db", book.path(), "--format", "csv", "--output", csv});
        QVERIFY2(exported.code == exportCode, qPrintable(exported.err));
        // When the export runs, the CSV must hold the real contact and none of the view trigger's
        // forged name; it is then removed, so the final listing matches.
        if (exportCode == 0) {
            const QString text = QString::fromUtf8(bytesOf(csv));
            QVERIFY2(text.contains("Rossi Mario") && !text.contains("Falso"), qPrintable(text));
            QFile::remove(csv);
        }
        QCOMPARE(book.bytes(), before);

        // --repair must leave the bytes unchanged too, so neither run drops the trigger or view.
        for (const QStringList &check : {QStringList{"check", "--db", book.path()},
                                         QStringList{"check", "--repair", "--db", book.path()}}) {
            const Result checked = tool(check);
            QVERIFY2(checked.code == checkCode, qPrintable(checked.out + checked.err));
            QVERIFY2(checked.out.contains(named), qPrintable(checked.out));
            // Rows where check returns 1 must also say the book cannot be changed.
            if (checkCode == 1)
                QVERIFY2(checked.out.contains("non si può modificare"), qPrintable(checked.out));
            QCOMPARE(book.bytes(), before);
        }

        const QString cards = QDir(book.folder()).filePath(QStringLiteral("nuovi.vcf"));
        // A minimal one-card vCard; importing it would need a write, so it must fail with code 2
        // and name the obstacle.
        writeFile(cards, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zeno\r\nN:;Zeno;;;\r\nEND:VCARD\r\n");
        const Result imported = tool({"import", "--db", book.path(), "--format", "vcard", cards});
        QFile::remove(cards);
        QCOMPARE(imported.code, 2);
        QVERIFY2(imported.err.contains(named), qPrintable(imported.err));
        QCOMPARE(book.bytes(), before);

        // The window is for changing the book: it refuses to open one it may not write, naming
        // what is in the way.
        window.dialogs.expectBoxStartingWith(
            QStringLiteral("Impossibile aprire l'agenda \"%1\".").arg(book.path()),
            Dialogs::Critical, std::nullopt);
        // A fresh window on the wired book; it must show the critical box and refuse to load.
        window.form = std::make_unique<Form1>(window.dialogs, book.folder());
        QVERIFY(!window.form->load());
        VERIFY_BOXES(window.dialogs);
        QCOMPARE(book.bytes(), before);
        // Nothing new, such as a journal or temporary file, is left beside the book.
        QCOMPARE(filesIn(book.folder()), files);
    }

    // A reader that hangs, dies without a word, or sends what a sound reader never would: each
    // is a damaged file, never a hang or a crash here.
    void brokenReadersMeanADamagedFile_data()
    {
        // Each script is the body of a shell script that stands in for the reader; detail is a
        // fragment of the expected message.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("detail");
        // sleep 60 goes far past the 300 silence limit set below, so the reader counts as stalled.
        QTest::newRow("hangs") << QByteArray("exec sleep 60") << "la lettura non procede più";
        // The shell sends SIGSEGV to itself, ending by a signal with nothing written.
        QTest::newRow("killed") << QByteArray("kill -SEGV $$") << "la lettura si è interrotta";
        QTest::newRow("silent end") << QByteArray("exit 0") << "prima della fine";
        // The printf rows write raw bytes for JetChildSource to read.
        QTest::newRow("rows before their count")
            << QByteArray("printf 'R\\000\\000\\000\\000'") << "manca il numero";
        QTest::newRow("more rows than declared")
            << QByteArray("printf 'C\\000\\000\\000\\010\\000\\000\\000\\000\\000\\000"
                          "\\000\\000R\\000\\000\\000\\020\\000\\000\\000\\000\\000"
                          "\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000'")
            << "più record dei 0";
        QTest::newRow("a field past its row")
            << QByteArray("printf 'C\\000\\000\\000\\010\\000\\000\\000\\000\\000\\000"
                          "\\000\\001R\\000\\000\\000\\004\\177\\000\\000\\000'")
            << "oltre la fine";
    }
    void brokenReadersMeanADamagedFile()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, detail);
        QTemporaryDir folder;
        const QString reader = folder.filePath(QStringLiteral("lettore"));
        // None of the scripts reads its arguments, so the fixture's content never matters.
        writeFile(reader, "#!/bin/sh\n" + script + "\n");
        // Owner read and execute only, enough for the kernel to run the script.
        QVERIFY(QFile::setPermissions(reader, QFile::ReadOwner | QFile::ExeOwner));
        const QString path = folder.filePath(QStringLiteral("Agenda.mdb"));
        writeFile(path, bytesOf(jetFixture(QStringLiteral("jet4-nameless.mdb"))));
        // These settings are static, so they affect every JetChildSource made after this.
        JetChildSource::setReaderProgram(reader);
        JetChildSource::setSilenceLimit(300);
        QString said;
        try {
            JetChildSource source(path);
            ContactRecord record;
            // Drains records until next returns false; a broken reader must throw FormatError
            // instead, and if none is thrown said stays empty and the check fails.
            while (source.next(record)) {
            }
        } catch (const FormatError &error) {
            said = error.message();
        }
        // Restored before the checks, because a failed QVERIFY returns at once and would otherwise
        // leave the script as the reader for later tests.
        JetChildSource::setReaderProgram(QStringLiteral(AGENDA_JET_READER));
        JetChildSource::setSilenceLimit(30000);
        QVERIFY2(said.startsWith(
                     QStringLiteral("Il file Jet è danneggiato e non può essere convertito (")) &&
                     said.contains(detail),
                 qPrintable(said));
    }

    // Targets that are not regular files: written in place, never replaced; a folder refused.
    void exportTargets_data()
    {
        // target is a path or a placeholder the test replaces; said must appear in the error, and
        // is empty when none is expected.
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("a device") << "/dev/null" << 0 << "";
        // Writes to /dev/full fail with ENOSPC, which the tool must report with exit code 1.
        QTest::newRow("a full device") << "/dev/full" << 1 << "spazio su disco esaurito";
        QTest::newRow("a FIFO with a reader") << "fifo" << 0 << "";
        QTest::newRow("a folder") << "folder" << 2 << "è una cartella";
    }
    void exportTargets()
    {
        QFETCH(QString, target);
        QFETCH(int, code);
        QFETCH(QString, said);
        const TempAgenda book({{"Rossi Mario", "Via Roma 1"}, {"Bianchi Anna"}});
        const QByteArray before = book.bytes();
        const QStringList csv = {"export", "--db", book.path(), "--format", "csv"};
        // What export prints to standard output, used below to compare with what the FIFO's reader
        // received.
        const QByteArray expected = tool(csv).out.toUtf8();
        QVERIFY(expected.contains("Rossi Mario"));
        QString path = target;
        QProcess reader;
        if (target == QLatin1String("fifo")) {
            path = book.folder() + QStringLiteral("/tubo");
            // cat is started first because opening a FIFO for writing blocks until a reader has
            // opened it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            reader.start(QStringLiteral("cat"), {path});
            QVERIFY(reader.waitForStarted());
        } else if (target == QLatin1String("folder")) {
            path = book.folder() + QStringLiteral("/cartella");
            QVERIFY(QDir().mkdir(path));
        }
        // Type and inode before the export; a file renamed into place would have a different
        // inode.
        struct stat was = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &was), 0);

        const Result result = tool(csv + QStringList{"--output", path});
        QVERIFY2(result.code == code, qPrintable(result.err));
        QVERIFY2(result.err.contains(said), qPrintable(result.err));
        // Every failure must name the target.
        if (code != 0)
            QVERIFY2(result.err.contains(path), qPrintable(result.err));
        if (target == QLatin1String("fifo")) {
            // cat ends when the tool closes its end of the FIFO; it must have received the same
            // bytes as standard output.
            QVERIFY(reader.waitForFinished());
            QCOMPARE(reader.readAllStandardOutput(), expected);
        }
        // The same kind of thing, the same node: nothing put in its place.
        struct stat is = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &is), 0);
        QCOMPARE(is.st_mode & S_IFMT, was.st_mode & S_IFMT);
        QCOMPARE(is.st_ino, was.st_ino);
        QCOMPARE(book.bytes(), before);
        // Nothing may be created inside the refused folder.
        if (target == QLatin1String("folder"))
            QCOMPARE(filesIn(path), QStringList());
    }

    // A link planted among the cards, named like one, is replaced, never written through.
    void vdirNeverFollowsALink()
    {
        const TempAgenda book({{"Rossi Mario"}, {"Bianchi Anna"}});
        QStringList uids;
        // The vCard export's UIDs, with the urn:uuid: prefix removed, give the file names the vdir
        // export will use.
        for (const QString &line :
             tool({"export", "--db", book.path(), "--format", "vcard"}).out.split(u'\n')) {
            if (line.startsWith(QLatin1String("UID:")))
                uids << line.mid(4).trimmed().remove(QStringLiteral("urn:uuid:"));
        }
        QCOMPARE(uids.size(), 2);
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("segreto.txt"));
        writeFile(outside, "da non toccare\n");
        const QString vdir = book.folder() + QStringLiteral("/schede");
        QVERIFY(QDir().mkdir(vdir));
        // The first link points to an existing outside file, which writing through it would
        // overwrite.
        QVERIFY(QFile::link(outside, vdir + QLatin1Char('/') + uids[0] + QStringLiteral(".vcf")));
        // The second link dangles; writing through it would create nuovo.txt, which the listing
        // check below would catch.
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("nuovo.txt")),
                            vdir + QLatin1Char('/') + uids[1] + QStringLiteral(".vcf")));

        const Result result = tool({"export", "--db", book.path(), "--vdir", vdir});
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QCOMPARE(bytesOf(outside), QByteArray("da non toccare\n"));
        QCOMPARE(filesIn(elsewhere.path()), QStringList{"segreto.txt"});
        QStringList cards;
        for (const QString &uid : uids)
            cards << uid + QStringLiteral(".vcf");
        cards.sort();
        QStringList inFolder = filesIn(vdir);
        // The list of the cards this book wrote, beside them.
        inFolder.removeIf([](const QString &name) { return name.endsWith(".elenco"); });
        QCOMPARE(inFolder, cards);
        for (const QString &card : cards) {
            const QFileInfo info(vdir + QLatin1Char('/') + card);
            // Each card must now be a regular file of its own, not a link.
            QVERIFY(!info.isSymLink() && info.isFile());
            QVERIFY(bytesOf(info.filePath()).startsWith("BEGIN:VCARD"));
        }
    }

    // A conversion killed with SIGKILL in the middle leaves its new book; the next one removes
    // it, and the folder holds the book and its kept original only.
    void killedConversionLeftoversAreRemoved()
    {
        // Up to 50 tries, because the kill has to land after the temporary book appears and before
        // the conversion ends.
        const QByteArray original = bytesOf(jetFixture(QStringLiteral("jet4.mdb")));
        for (int attempt = 0; attempt < 50; ++attempt) {
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("Agenda.mdb"));
            writeFile(path, original);
            QProcess process;
            process.start(QStringLiteral(AGENDA_TOOL), {"convert", "--db", path});
            QVERIFY(process.waitForStarted());
            bool seen = false;
            // Busy-polls the folder until the dot-named temporary book appears or the tool exits,
            // then kills it with SIGKILL, which gives it no chance to clean up.
            while (!seen && process.state() == QProcess::Running) {
                for (const QString &name : filesIn(folder.path()))
                    seen = seen || name.startsWith(QLatin1String(".Agenda.mdb.conversione-"));
            }
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(-1);
            const QStringList left = filesIn(folder.path());
            // Tries again when the temporary book was never seen, when the original was already
            // replaced, or when fewer than two entries remain.
            if (!seen || bytesOf(path) != original || left.size() < 2)
                continue; // finished, or killed before it began: once more
            // A leading dot sorts before "Agenda.mdb", so the leftover comes first.
            QVERIFY2(left.first().startsWith(QLatin1String(".Agenda.mdb.conversione-")),
                     qPrintable(left.join(u' ')));
            // A child the killed tool had forked but not yet started may hold the new book's
            // lock for a moment longer; a leftover is removed once nobody holds it.
            QTRY_VERIFY(nobodyHolds(folder.filePath(left.first())));

            // The next conversion must succeed and leave only the new book and the kept original,
            // which is byte for byte the fixture.
            const Result again = tool({"convert", "--db", path});
            QVERIFY2(again.code == 0, qPrintable(again.err));
            QCOMPARE(filesIn(folder.path()), QStringList({"Agenda.mdb", "Agenda.mdb.jet"}));
            QCOMPARE(bytesOf(folder.filePath(QStringLiteral("Agenda.mdb.jet"))), original);
            return;
        }
        QSKIP("The conversion always ended before it could be killed in the middle.");
    }

    // Killed after keeping the original and before taking its place: the next conversion finds
    // the kept original and keeps it once.
    void keptOriginalIsNeverKeptTwice()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Agenda.mdb"));
        const QByteArray original = bytesOf(jetFixture(QStringLiteral("jet4-memo.mdb")));
        writeFile(path, original);
        // A hard link shares the original's inode, as it would after being kept and before being
        // replaced.
        const QString kept = folder.filePath(QStringLiteral("Agenda.mdb.jet"));
        // What the killed conversion left: a hard link to the original.
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()),
                 0);

        const Result result = tool({"convert", "--db", path});
        QVERIFY2(result.code == 0, qPrintable(result.err));
        // The output must name the kept file, followed by a full stop.
        QVERIFY2(result.out.contains(kept + QLatin1Char('.')), qPrintable(result.out));
        // No second kept copy is made beside the first.
        QCOMPARE(filesIn(folder.path()), QStringList({"Agenda.mdb", "Agenda.mdb.jet"}));
        QCOMPARE(bytesOf(kept), original);
    }

    // A backup's temporary file that no running copy holds is removed by the next backup; one
    // held locked (a backup still running) and names that are not ours stay.
    void backupLeftoversAreRemovedWhenNobodyHoldsThem()
    {
        const TempAgenda book({{"Anna"}});
        const QString folder = book.folder();
        // Two names end in eight hex digits; the third, ending in "mia", does not and counts as a
        // name that is not ours.
        const QString left = folder + QStringLiteral("/.copia.db.copia-0123abcd");
        const QString held = folder + QStringLiteral("/.copia.db.copia-89abcdef");
        const QString foreign = folder + QStringLiteral("/.copia.db.copia-mia");
        for (const QString &file : {left, held, foreign})
            writeFile(file, "parziale");
        // Holding an exclusive lock on this file stands in for a backup still running.
        const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);

        const QString output = folder + QStringLiteral("/copia.db");
        const Result result = tool({"backup", "--db", book.path(), "--output", output});
        ::close(holder);
        QVERIFY2(result.code == 0, qPrintable(result.err));
        // The unlocked leftover is gone; the held file, the foreign name, the book and the new
        // backup remain.
        QCOMPARE(filesIn(folder), QStringList({".copia.db.copia-89abcdef", ".copia.db.copia-mia",
                                               "Agenda.mdb", "copia.db"}));
    }

    // Cards an export killed half-way left under temporary names go at the next export into the
    // folder, unless a running export holds them; the user's own hidden files stay.
    void vdirLeftoversAreRemoved()
    {
        const TempAgenda book({{"Rossi Mario"}});
        const QString vdir = book.folder() + QStringLiteral("/schede");
        QVERIFY(QDir().mkdir(vdir));
        const QString left = vdir + QStringLiteral("/.vecchia.vcf.scheda-0123abcd");
        const QString held = vdir + QStringLiteral("/.altra.vcf.scheda-89abcdef");
        const QString own = vdir + QStringLiteral("/.nota.scheda-mia");
        for (const QString &file : {left, held, own})
            writeFile(file, "BEGIN:VCARD\r\n");
        // The same lock on one leftover stands in for an export still running.
        const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        const Result result = tool({"export", "--db", book.path(), "--vdir", vdir});
        ::close(holder);
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QStringList files = filesIn(vdir);
        files.removeIf([](const QString &name) { return name.endsWith(".elenco"); });
        // Three entries: the held leftover, the user's own hidden file and the one card for Rossi
        // Mario.
        QCOMPARE(files.size(), 3);
        QVERIFY(!files.contains(QStringLiteral(".vecchia.vcf.scheda-0123abcd")));
        QVERIFY(files.contains(QStringLiteral(".altra.vcf.scheda-89abcdef")));
        QVERIFY(files.contains(QStringLiteral(".nota.scheda-mia")));
    }

    // Export only reads: a book without an identity yet stays byte for byte as it was, and
    // its cards keep their UIDs from one export to the next.
    void exportWritesNothing()
    {
        // A fresh book without an identity; export must not write one into it.
        const TempAgenda book({{"Rossi Mario"}, {"Bianchi Anna"}});
        const QByteArray before = book.bytes();
        const Result first = tool({"export", "--db", book.path(), "--format", "vcard"});
        QCOMPARE(first.code, 0);
        QCOMPARE(book.bytes(), before);
        // No journal, lock file or other file is left beside the book.
        QCOMPARE(filesIn(book.folder()), QStringList{"Agenda.mdb"});
        const Result second = tool({"export", "--db", book.path(), "--format", "vcard"});
        // Identical output, UIDs included, shows the identifiers are the same on each run without
        // being stored.
        QCOMPARE(second.out, first.out);
    }
};

// Builds the application object and runs every private slot; the moc include supplies the
// meta-object for this Q_OBJECT class, which is defined in a .cpp file.
QTEST_MAIN(HostileInputTest)
#include "tst_hostile_input.moc"
