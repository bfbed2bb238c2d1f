// What a power cut leaves of work the program reported as done. The program runs with a file
// layer of the tests' own beneath SQLite (support/PowerCutVfs.cpp) that keeps each file of the
// book's folder as the disk is sure to hold it; once the program has said "saved" or "Aggiunti"
// and ended, the power goes: the book is opened from those copies, as the next start would find
// it, and every acknowledged record must be there.
#include "../store/Database.h"
#include "../store/Statement.h"
#include "support/ProgramRun.h"
#include "support/TempAgenda.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

namespace {

const QString BookName = QStringLiteral("Agenda.mdb");

// Every record the book holds after the cut, as "Nome|Telefono", in the order added.
QStringList recordsAfterTheCut(const QString &device)
{
    QStringList records;
    Database book(device + QLatin1Char('/') + BookName);
    Statement rows(book.handle(), "SELECT Nome, Telefono FROM Rubrica ORDER BY rowid");
    while (rows.step())
        records << rows.text(0) + QLatin1Char('|') + rows.text(1);
    return records;
}

} // namespace

class PowerCutTest : public QObject
{
    Q_OBJECT
private slots:
    void acknowledgedWorkSurvivesAPowerCut_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // {BOOK} stands for the book's path
        QTest::addColumn<QString>("acknowledgement");
        QTest::addColumn<QStringList>("added");

        // Two records added and each changed, through the store as the window saves.
        QTest::newRow("saves") << QStringLiteral(AGENDA_SAVER)
                               << QStringList{"{BOOK}", "Salvato", "2", "edit"}
                               << QStringLiteral("edited Salvato1\n")
                               << QStringList{"Salvato0|modificato", "Salvato1|modificato"};
        QTest::newRow("import") << QStringLiteral(AGENDA_TOOL)
                                << QStringList{"import", "--db", "{BOOK}", "{CSV}"}
                                << QStringLiteral("Aggiunti 2, saltati 0, scartati 0.\n")
                                << QStringList{"Importato Uno|0612", "Importato Due|0634"};
    }

    void acknowledgedWorkSurvivesAPowerCut()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, acknowledgement);
        QFETCH(QStringList, added);

        const TempAgenda book({{"Anna", "Via A", "0600"}});
        const QString csv = book.folder() + QStringLiteral("/nuovi.csv");
        {
            QFile file(csv);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Nome,Indirizzo,Telefono,e-Mail\n"
                       "Importato Uno,Via Uno,0612,\n"
                       "Importato Due,Via Due,0634,\n");
        }
        // The disk holds the book as it stands before the program starts.
        QTemporaryDir device;
        QVERIFY(device.isValid());
        QVERIFY(QFile::copy(book.path(), device.filePath(BookName)));

        for (QString &argument : arguments) {
            argument.replace(QLatin1String("{BOOK}"), book.path());
            argument.replace(QLatin1String("{CSV}"), csv);
        }
        const Result result = run(program, arguments, {}, [&](QProcess &process) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(AGENDA_POWER_CUT));
            environment.insert(QStringLiteral("AGENDA_POWER_CUT_FOLDER"), book.folder());
            environment.insert(QStringLiteral("AGENDA_POWER_CUT_DEVICE"), device.path());
            // A sanitized build wants its own library first; the preloaded layer comes before.
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                   QStringLiteral(":verify_asan_link_order=0"));
            process.setProcessEnvironment(environment);
        });
        QCOMPARE(result.code, 0);
        QVERIFY2(result.out.endsWith(acknowledgement), qPrintable(result.out + result.err));

        // The power goes now. What the program acknowledged is on the disk.
        QCOMPARE(recordsAfterTheCut(device.path()), QStringList{"Anna|0600"} + added);
        // And the program's own folder, which the power cut does not touch, agrees.
        QCOMPARE(book.rows().size(), 1 + added.size());
    }
};

QTEST_GUILESS_MAIN(PowerCutTest)
#include "tst_power_cut.moc"
