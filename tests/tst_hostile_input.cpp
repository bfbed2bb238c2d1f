// Files made elsewhere, read as an attacker would make them: books wired with triggers and
// views, damaged Jet files, odd export targets, leftovers of killed work. None may change the
// book, write where it was not meant to, or take the program down.
#include "../store/Database.h"
#include "../store/Statement.h"
#include "support/FormHarness.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

Result tool(const QStringList &arguments, const QByteArray &input = {})
{
    return run(QStringLiteral(AGENDA_TOOL), arguments, input);
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A book another program wired so that one of our writes would run its statements.
void wire(const TempAgenda &book, const QString &kind)
{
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
    else if (kind == QLatin1String("trigger on Rubrica"))
        book.exec(QStringLiteral("CREATE TRIGGER pulisci AFTER UPDATE ON Rubrica BEGIN DELETE "
                                 "FROM Rubrica WHERE rowid <> new.rowid; END"));
}

} // namespace

class HostileInputTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { Database::setLockWait(200); }

    void wiredBooksAreNeverChanged_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exportCode");
        QTest::addColumn<int>("checkCode");
        QTest::addColumn<QString>("named");
        QTest::newRow("trigger on Agenda") << "trigger on Agenda" << 0 << 1 << "\"wipe\"";
        QTest::newRow("view Agenda") << "view Agenda" << 0 << 1 << "la vista \"Agenda\"";
        QTest::newRow("update trigger on agenda, odd name")
            << "update trigger on Agenda" << 0 << 1 << "\"strano'nome\"";
        QTest::newRow("Agenda of another program")
            << "Agenda of another program" << 0 << 1 << "non ha il campo Id";
        QTest::newRow("trigger on Rubrica") << "trigger on Rubrica" << 2 << 2 << "\"pulisci\"";
    }
    void wiredBooksAreNeverChanged()
    {
        QFETCH(QString, kind);
        QFETCH(int, exportCode);
        QFETCH(int, checkCode);
        QFETCH(QString, named);
        FormHarness window({{"Rossi Mario", "Via Roma 1", "02 1"}, {"Bianchi Anna"}});
        window.form.reset();
        const TempAgenda &book = window.agenda;
        wire(book, kind);
        const QByteArray before = book.bytes();
        const QStringList files = filesIn(book.folder());

        const QString csv = QDir(book.folder()).filePath(QStringLiteral("uscita.csv"));
        const Result exported =
            tool({"export", "--db", book.path(), "--format", "csv", "--output", csv});
        QVERIFY2(exported.code == exportCode, qPrintable(exported.err));
        if (exportCode == 0) {
            const QString text = QString::fromUtf8(bytesOf(csv));
            QVERIFY2(text.contains("Rossi Mario") && !text.contains("Falso"), qPrintable(text));
            QFile::remove(csv);
        }
        QCOMPARE(book.bytes(), before);

        for (const QStringList &check : {QStringList{"check", "--db", book.path()},
                                         QStringList{"check", "--repair", "--db", book.path()}}) {
            const Result checked = tool(check);
            QVERIFY2(checked.code == checkCode, qPrintable(checked.out + checked.err));
            QVERIFY2(checked.out.contains(named), qPrintable(checked.out));
            if (checkCode == 1)
                QVERIFY2(checked.out.contains("non si può modificare"), qPrintable(checked.out));
            QCOMPARE(book.bytes(), before);
        }

        const QString cards = QDir(book.folder()).filePath(QStringLiteral("nuovi.vcf"));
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
        window.form = std::make_unique<Form1>(window.dialogs, book.folder());
        QVERIFY(!window.form->load());
        VERIFY_BOXES(window.dialogs);
        QCOMPARE(book.bytes(), before);
        QCOMPARE(filesIn(book.folder()), files);
    }

    // Export only reads: a book without an identity yet stays byte for byte as it was, and
    // its cards keep their UIDs from one export to the next.
    void exportWritesNothing()
    {
        const TempAgenda book({{"Rossi Mario"}, {"Bianchi Anna"}});
        const QByteArray before = book.bytes();
        const Result first = tool({"export", "--db", book.path(), "--format", "vcard"});
        QCOMPARE(first.code, 0);
        QCOMPARE(book.bytes(), before);
        QCOMPARE(filesIn(book.folder()), QStringList{"Agenda.mdb"});
        const Result second = tool({"export", "--db", book.path(), "--format", "vcard"});
        QCOMPARE(second.out, first.out);
    }
};

QTEST_MAIN(HostileInputTest)
#include "tst_hostile_input.moc"
