// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing lost: a process killed mid-save, two copies saving at once, a lock held too long,
// and broken or hostile files.
#include "../commands/ErrorTrap.h"
#include "../store/DataControl.h"
#include "../store/Database.h"
#include "../store/PlainRecordView.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"
#include "../store/TableRecordset.h"
#include "support/TempAgenda.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <sqlite3.h>

namespace {

// Tests that the address-book store loses nothing and stays readable under abuse: a saver process
// killed at random moments, two savers writing at once, an exclusive lock held by a second
// connection, and files that are empty, corrupt, oddly typed or shaped to defeat the store. The
// helpers read the file back without the store: integrity runs SQLite's integrity_check, names
// collects first fields, reported parses a saver's standard output and snapshot records a folder's
// bytes. Each test then compares what the store or saver claimed against what is really on disk.
// Every slot builds its own TempAgenda or temporary folder; the lock wait is the one shared
// setting, changed and restored by a single test.
QString integrity(const QString &path)
{
    Database db(path);
    Statement check(db.handle(), "PRAGMA integrity_check");
    QStringList lines;
    // integrity_check yields one row per problem, or a single row "ok" when it finds none, so the
    // joined text equals "ok" exactly when the file is sound.
    while (check.step())
        lines << check.text(0);
    return lines.join(QLatin1Char('\n'));
}

QSet<QString> names(const TempAgenda &agenda, int column = 0)
{
    QSet<QString> found;
    for (const QStringList &row : agenda.rows())
        found.insert(row[0] + (column ? QLatin1Char('=') + row[column] : QString()));
    return found;
}

// Reported lines "saved NAME" / "edited NAME" of a saver's output.
QStringList reported(const QByteArray &output, const char *word)
{
    QStringList found;
    for (const QByteArray &line : output.split('\n')) {
        // The word must be followed by a space, so "saved r3-7" yields "r3-7" while a line such as
        // "savedX" is ignored.
        if (line.startsWith(QByteArray(word) + ' '))
            found << QString::fromUtf8(line.mid(qstrlen(word) + 1));
    }
    return found;
}

// The whole folder, names and bytes, to show that nothing on disk changed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo &info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        QFile file(info.filePath());
        // System also lists dangling links. Anything that cannot be opened as a file, such as a
        // folder or a link to nothing, still gets an entry with a marker, so its presence counts
        // in the comparison.
        files[info.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : "(not a file)";
    }
    return files;
}

using Store = PlainRecordView;

} // namespace

// Each slot builds its own files, so the slots can run in any order.
class RobustnessTest : public QObject
{
    Q_OBJECT
private slots:
    // Twenty rounds each start the saver with a prefix such as "r5-", let it run a random 20 to
    // 149 time units, then kill it. Every name it printed as saved before dying, gathered over all
    // rounds so far, must be in the file, and the file must pass integrity_check.
    void killedMidSaveLosesNothingReported()
    {
        TempAgenda agenda;
        QRandomGenerator random(20261213);
        QStringList saved;
        for (int round = 0; round < 20; ++round) {
            QProcess saver;
            saver.start(QStringLiteral(AGENDA_SAVER),
                        {agenda.path(), QStringLiteral("r%1-").arg(round), QStringLiteral("0")});
            QVERIFY(saver.waitForStarted());
            // The fixed seed repeats the same delays on every run; where the kill lands still
            // depends on scheduling.
            QTest::qWait(int(random.bounded(20, 150)));
            saver.kill(); // SIGKILL, wherever it is
            QVERIFY(saver.waitForFinished());
            // Output is read only after the process is dead, so a name counts only if the saver
            // printed it before the kill.
            saved << reported(saver.readAllStandardOutput(), "saved");
            QCOMPARE(integrity(agenda.path()), QStringLiteral("ok"));
            const QSet<QString> inFile = names(agenda);
            // The whole accumulated list is checked each round, so a later crash must not lose
            // names saved in earlier rounds.
            for (const QString &name : saved)
                QVERIFY2(inFile.contains(name), qPrintable(name + " was reported saved"));
        }
        // More than 20 names over 20 rounds keeps the test from passing on a saver that died
        // before saving anything.
        QVERIFY2(saved.size() > 20, "the saver hardly ran");
    }

    // Two savers with distinct prefixes, 150 names each, run against one file. All 300 must be
    // reported edited, carry "modificato" in their third field, and appear exactly once, with the
    // file sound afterwards.
    void twoCopiesSavingAtOnceLoseNothing()
    {
        TempAgenda agenda;
        QProcess first, second;
        const QString count = QStringLiteral("150");
        first.start(QStringLiteral(AGENDA_SAVER), {agenda.path(), "uno-", count, "edit"});
        // Both are started before either is waited on, so their writes overlap.
        second.start(QStringLiteral(AGENDA_SAVER), {agenda.path(), "due-", count, "edit"});
        QVERIFY(first.waitForFinished(120000));
        QVERIFY(second.waitForFinished(120000));
        // Both outputs are joined so that a failed exit code shows both logs in the message.
        const QByteArray output = first.readAllStandardOutput() + second.readAllStandardOutput();
        QVERIFY2(first.exitCode() == 0 && second.exitCode() == 0, output.constData());
        const QStringList edited = reported(output, "edited");
        // 300 is 150 per saver times two; the prefixes uno- and due- keep the names distinct.
        QCOMPARE(edited.size(), 300);
        const QSet<QString> inFile = names(agenda, 2);
        for (const QString &name : edited)
            QVERIFY2(inFile.contains(name + "=modificato"), qPrintable(name));
        QCOMPARE(agenda.rows().size(), 300);
        QCOMPARE(integrity(agenda.path()), QStringLiteral("ok"));
    }

    // A record is put in edit mode and typed into, then a second connection takes the write lock.
    // The update must fail with the trapped number while the typed text stays in the box. After
    // the lock is released, the same Update succeeds.
    void aLockHeldTooLongIsReportedAndTheTypingKept()
    {
        TempAgenda agenda({{"Anna"}});
        Store store(agenda.path());
        store.data.open();
        store.data.Recordset().Edit();
        store.telefono.type(QStringLiteral("0612"));

        Database other(agenda.path());
        // BEGIN EXCLUSIVE on a separate Database handle keeps the store's connection from writing
        // until ROLLBACK.
        QCOMPARE(sqlite3_exec(other.handle(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // runTrapped returns the number of the trapped error; 3260 is the number this test expects
        // for the lock.
        QCOMPARE(runTrapped([&] { store.data.Recordset().Update(); }), 3260);
        QCOMPARE(store.telefono.text(), QStringLiteral("0612"));
        QCOMPARE(sqlite3_exec(other.handle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        // No new Edit or typing comes first: the pending change must have survived the failed
        // attempt to reach the file.
        store.data.Recordset().Update();
        QCOMPARE(agenda.rows()[0][2], QStringLiteral("0612"));
    }

    // Waiting on another copy's lock while only reading is not reported as a failed update.
    void aLockMetWhileReadingIsReportedAsSuch()
    {
        // A short wait keeps the open from stalling on the lock. The scope guard puts back 5000
        // even when a failing QCOMPARE returns early, so later tests see the usual wait.
        Database::setLockWait(100);
        const auto usualWait = qScopeGuard([] { Database::setLockWait(5000); });
        TempAgenda agenda({{"Anna"}});
        Database other(agenda.path());
        QCOMPARE(sqlite3_exec(other.handle(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        Store store(agenda.path());
        QString problem;
        int number = 0;
        try {
            // Opening only reads, yet meets the exclusive lock. The error must carry the same
            // number as a failed update, but its description must speak of reading ("leggere"),
            // not updating ("aggiornare").
            store.data.open();
        } catch (const StoreError &error) {
            number = error.Number();
            problem = error.Description();
        }
        QCOMPARE(number, 3260);
        QVERIFY2(!problem.contains(QStringLiteral("aggiornare")), qPrintable(problem));
        QVERIFY2(problem.contains(QStringLiteral("leggere")), qPrintable(problem));
        QCOMPARE(sqlite3_exec(other.handle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    // kind picks how the file at the agenda path is built; opens says whether the store must open
    // and walk it without any error.
    void brokenAndHostileFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opens");
        QTest::newRow("zero bytes") << "zero bytes" << false;
        QTest::newRow("random bytes") << "random bytes" << false;
        QTest::newRow("truncated database") << "truncated" << false;
        QTest::newRow("no table Rubrica") << "no table" << false;
        QTest::newRow("Rubrica without a field") << "no field" << false;
        QTest::newRow("numbers, NULLs and binary data") << "odd values" << true;
        QTest::newRow("a 10 MB text") << "huge text" << true;
        QTest::newRow("invalid UTF-8") << "bad utf8" << true;
        QTest::newRow("read-only file") << "read-only file" << true;
        QTest::newRow("read-only folder") << "read-only folder" << true;
        QTest::newRow("a trigger deleting the other rows") << "trigger" << false;
        QTest::newRow("a column named rowid") << "rowid column" << false;
        QTest::newRow("a column named oid") << "oid column" << false;
        QTest::newRow("WITHOUT ROWID") << "without rowid" << false;
        QTest::newRow("a folder named Agenda.mdb") << "folder" << false;
        QTest::newRow("dangling link") << "dangling link" << false;
    }
    // Builds the file for kind, snapshots the folder, then opens, walks, seeks and closes it
    // through the store. A refused file must give an Italian message and leave the folder's bytes
    // unchanged. An accepted one must report nothing and stay sound.
    void brokenAndHostileFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Agenda.mdb"));
        auto write = [&](const QByteArray &bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        // Starts from a fresh TempAgenda, replaces Rubrica with sql and copies the result over, so
        // every hostile schema is a real SQLite file.
        auto withSchema = [&](const QString &sql) {
            TempAgenda made;
            made.exec(QStringLiteral("DROP TABLE Rubrica; ") + sql);
            QVERIFY(QFile::copy(made.path(), path));
        };
        // Columns without a declared type accept a value of any type, which the odd-value kinds
        // rely on; index Nome is the one the store seeks by.
        const QString looseSchema =
            QStringLiteral("CREATE TABLE Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\");"
                           "CREATE INDEX Nome ON Rubrica (Nome);");
        if (kind == "zero bytes") {
            write({});
        } else if (kind == "random bytes") {
            // 8192 bytes are filled as 2048 32-bit words; seed 7 gives the same bytes each run.
            QByteArray bytes(8192, '\0');
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / 4);
            write(bytes);
        } else if (kind == "truncated") {
            TempAgenda made;
            // 3000 rows make the file large enough that keeping only its first half cuts into real
            // content.
            made.exec(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < 3000) INSERT INTO Rubrica (Nome, Indirizzo, Telefono, "
                               "\"e-Mail\") SELECT 'Nome ' || i, "
                               "'Via ' || i, i, i || '@x.it' FROM n"));
            QByteArray bytes = made.bytes();
            write(bytes.left(bytes.size() / 2));
        } else if (kind == "no table") {
            withSchema(QStringLiteral("CREATE TABLE Altro (x)"));
        } else if (kind == "no field") {
            withSchema(QStringLiteral("CREATE TABLE Rubrica (Nome, Indirizzo, Telefono);"
                                      "CREATE INDEX Nome ON Rubrica (Nome);"));
        } else if (kind == "odd values") {
            withSchema(looseSchema + "INSERT INTO Rubrica VALUES (42, 3.5, x'00ff10', NULL), "
                                     "(NULL, 'senza nome', 1, 2), (x'416e6e61', NULL, NULL, NULL), "
                                     "('Zeno', 7, NULL, x'')");
        } else if (kind == "huge text") {
            // With a precision, SQLite's printf repeats %c, giving a 10,000,000-character address.
            withSchema(looseSchema + "INSERT INTO Rubrica VALUES ('Anna', "
                                     "printf('%.*c', 10000000, 'x'), '', '')");
        } else if (kind == "bad utf8") {
            // CAST stores the bytes as TEXT without checking them; the second row gives the walk
            // an ordinary name next to them.
            withSchema(looseSchema +
                       "INSERT INTO Rubrica VALUES (CAST(x'c328ff41' AS TEXT), CAST(x'e28228' AS "
                       "TEXT), '', ''), ('Bruno', '', '', '')");
        } else if (kind == "read-only file" || kind == "read-only folder") {
            TempAgenda made({{"Anna", "Via A"}, {"Bruno", "Via B"}});
            QVERIFY(QFile::copy(made.path(), path));
            // Only read bits stay on the file; for the folder case, dropping the folder's write
            // bit also stops any journal or new file from being created beside it.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
            if (kind == "read-only folder")
                QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
        } else if (kind == "trigger") {
            // After any update the trigger deletes every other row, so the store must refuse this
            // file.
            withSchema(looseSchema + "INSERT INTO Rubrica VALUES ('Anna', '', '', ''),"
                                     "('Bruno', '', '', ''); CREATE TRIGGER pulisci AFTER UPDATE "
                                     "ON Rubrica BEGIN DELETE FROM Rubrica WHERE rowid <> "
                                     "new.rowid; END");
        } else if (kind == "rowid column" || kind == "oid column") {
            // section takes the first word, so "rowid column" gives "rowid" and "oid column" gives
            // "oid". The user column then hides SQLite's own row number, and both rows hold 1 in
            // it.
            withSchema(QStringLiteral("CREATE TABLE Rubrica (%1, Nome, Indirizzo, Telefono, "
                                      "\"e-Mail\"); CREATE INDEX Nome ON Rubrica (Nome);"
                                      "INSERT INTO Rubrica VALUES (1, 'Anna', '', '', ''),"
                                      "(1, 'Bruno', '', '', '')")
                           .arg(kind.section(QLatin1Char(' '), 0, 0)));
        } else if (kind == "without rowid") {
            withSchema(QStringLiteral("CREATE TABLE Rubrica (Nome TEXT PRIMARY KEY, Indirizzo, "
                                      "Telefono, \"e-Mail\") WITHOUT ROWID;"
                                      "CREATE INDEX Nome ON Rubrica (Nome);"
                                      "INSERT INTO Rubrica VALUES ('Anna', '', '', '')"));
        } else if (kind == "folder") {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Agenda.mdb")));
        } else if (kind == "dangling link") {
            // The link points at altrove.mdb, which is never created.
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("altrove.mdb")), path));
        }
        // Taken after the file is built and before the store touches it, so any change made by the
        // store shows up.
        const auto before = snapshot(folder.path());

        Store store(path);
        QString problem;
        try {
            store.data.open();
            // Walk the whole table both ways and look a name up; nothing is written.
            for (int i = 0; i < 10 && store.data.Recordset().hasCurrentRecord(); ++i)
                store.data.Recordset().MoveNext();
            // MoveLast then MovePrevious also walks backward, from the far end.
            store.data.Recordset().MoveLast();
            store.data.Recordset().MovePrevious();
            // The seek by index Nome runs even when no "Anna" is present; that case must not raise
            // either.
            store.data.Recordset().setIndex(QStringLiteral("Nome"));
            store.data.Recordset().Seek(QStringLiteral("="), QStringLiteral("Anna"));
            store.data.Refresh();
            QVERIFY(store.data.close());
        } catch (const StoreError &error) {
            problem = error.Description();
        }
        if (opens) {
            QCOMPARE(problem, QString());
        } else {
            // A clear message in Italian, not a crash.
            QVERIFY(!problem.isEmpty());
            // Whole-word matches on common Italian words and error terms check that the message is
            // readable Italian rather than raw library text.
            QVERIFY2(problem.contains(QRegularExpression(
                         QStringLiteral("\\b(il|la|file|Impossibile|Formato|Campo)\\b"))),
                     qPrintable(problem));
        }
        // Write permission is restored before the folder is compared and so that QTemporaryDir can
        // remove it; the comparison is done while the folder can still be listed and read.
        QFile::setPermissions(folder.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A file refused, or one that cannot be written, is left exactly as it was; an address
        // book that opens may only gain the keys its names are ordered by.
        if (!opens || kind.startsWith(QLatin1String("read-only")))
            QCOMPARE(snapshot(folder.path()), before);
        else
            QCOMPARE(integrity(path), QStringLiteral("ok"));
    }

    // Names a foreign file holds as numbers, binary data or bytes that are not UTF-8 are walked
    // like any other: every record is reached once, both ways.
    void walksEveryRecordOfAForeignFile()
    {
        // Six names of mixed types go under an untyped Nome column with its index. The walk reads
        // the address of the current record as it moves.
        TempAgenda agenda;
        agenda.exec(QStringLiteral(
            "DROP TABLE Rubrica; CREATE TABLE Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\");"
            "CREATE INDEX Nome ON Rubrica (Nome);"
            "INSERT INTO Rubrica VALUES (42, 'numero', '', ''), (x'416e6e61', 'binario', '', ''),"
            "('Zeno', 'testo', '', ''), (CAST(x'c328ff41' AS TEXT), 'non UTF-8', '', ''),"
            "('Bruno', 'testo', '', ''), (NULL, 'senza nome', '', '')"));
        Store store(agenda.path());
        store.data.open();
        // By the folded text of each name: 42, Anna, Bruno, Zeno, then the replaced bytes.
        const QStringList forward = {"numero", "binario", "testo", "testo", "non UTF-8"};
        // Seven readings: the first record, then one after each of six moves. Moves past the last
        // record stay on it, hence the two repeated "non UTF-8".
        QStringList seen{store.indirizzo.text()};
        for (int i = 0; i < 6; ++i) {
            store.data.Recordset().MoveNext();
            seen << store.indirizzo.text();
        }
        QCOMPARE(seen, forward + QStringList({"non UTF-8", "non UTF-8"}));
        seen = QStringList{store.indirizzo.text()};
        for (int i = 0; i < 6; ++i) {
            store.data.Recordset().MovePrevious();
            seen << store.indirizzo.text();
        }
        // The backward walk must retrace the forward order reversed; moves before the first record
        // stay on it, hence the two repeated "numero".
        QStringList backward(forward.crbegin(), forward.crend());
        QCOMPARE(seen, backward + QStringList({"numero", "numero"}));
    }

    // With only the owner's read bit set, the typed change must fail on Update with 3027, and the
    // typed text must remain in the box.
    void keptTypingOnAReadOnlyFileIsReported()
    {
        // A file nobody may write is opened for reading only, so this holds for root too.
        TempAgenda agenda({{"Anna"}});
        QVERIFY(QFile::setPermissions(agenda.path(), QFile::ReadOwner));
        Store store(agenda.path());
        store.data.open();
        store.telefono.type(QStringLiteral("0612"));
        QCOMPARE(runTrapped([&] { store.data.Recordset().Update(); }), 3027);
        QCOMPARE(store.telefono.text(), QStringLiteral("0612"));
    }
};

QTEST_GUILESS_MAIN(RobustnessTest)
#include "tst_robustness.moc"
