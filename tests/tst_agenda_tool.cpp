#include "support/TempAgenda.h"

#include <QFile>
#include <QProcess>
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

Result tool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(AGENDA_TOOL), arguments);
    process.waitForFinished(-1);
    Result result;
    if (process.exitStatus() == QProcess::NormalExit)
        result.code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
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
