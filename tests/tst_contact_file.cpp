// SPDX-License-Identifier: GPL-3.0-or-later
// A file of contacts opened with the program, as the file manager does with a .vcf: the window
// says how many contacts it holds, asks, imports them as agenda-tool import does, and shows them.
#include "../window/ProgramCommandLine.h"
#include "../window/QtDialogs.h"
#include "../window/UserBook.h"
#include "support/FormHarness.h"
#include "support/ProgramRun.h"

#include <QFile>
#include <QMessageBox>
#include <QtTest>

namespace {

const QString IntoBook = QStringLiteral("nell'agenda personale");

// Builds one vCard 3.0 text with CR LF line ends. The FN line is added only for a non-empty name
// and the TEL;TYPE=CELL line only for a non-empty phone. So card(QString(), phone) gives a card
// with no name, and card(name, "") gives one with no phone.
QString card(const QString &name, const QString &phone)
{
    QString text = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\n");
    if (!name.isEmpty())
        text += QStringLiteral("FN:%1\r\n").arg(name);
    if (!phone.isEmpty())
        text += QStringLiteral("TEL;TYPE=CELL:%1\r\n").arg(phone);
    return text + QStringLiteral("END:VCARD\r\n");
}

// The file in the agenda's folder, under the name the user sees in the question.
QString writeContacts(const TempAgenda &agenda, const QString &name, const QString &text)
{
    // Joins the agenda's folder and the name with '/', so the question and report quote just the
    // name, as in "amici.vcf".
    const QString path = agenda.folder() + QLatin1Char('/') + name;
    QFile file(path);
    // Gives back an empty path when the file cannot be opened or QFile::write returns -1. Callers
    // check isEmpty before going on.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return {};
    return path;
}

} // namespace

class TstContactFile : public QObject
{
    Q_OBJECT
private slots:
    // Each row has the file's text, the exact question, the answer to give, the exact report, its
    // box style and the sorted first column of every row afterwards. An empty report means no
    // second box is expected. Every row starts from a book holding only Anna Bianchi with phone
    // "+39 333 123 4567".
    void contactsAreOfferedImportedAndShown_data()
    {
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QString>("question");
        QTest::addColumn<short>("answer");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("reportStyle");
        QTest::addColumn<QStringList>("names");

        const QString anna = card("Anna Bianchi", "+39 333 1234567");
        const QString bruno = card("Bruno Rossi", "02 555 0101");
        const QString carla = card("Carla Verdi", "");
        // Anna's card has the phone "+39 333 1234567", spaced differently from the stored one, yet
        // the expected report counts it as skipped. The question already announces that one.
        QTest::newRow("new ones added, one already there skipped")
            << anna + bruno + carla
            << "Il file \"amici.vcf\" contiene 3 contatti. Già presenti nell'agenda, saranno "
               "saltati: 1.\n\nImportarli nell'agenda personale?"
            << short(Dialogs::Yes)
            << "Contatti importati da \"amici.vcf\".\n\nAggiunti 2, "
               "saltati 1, scartati 0."
            << int(Dialogs::Information)
            << QStringList{"Anna Bianchi", "Bruno Rossi", "Carla Verdi"};
        // With a single card the texts use the singular forms "1 contatto" and "Importarlo".
        QTest::newRow("one contact")
            << bruno
            << "Il file \"amici.vcf\" contiene 1 contatto.\n\nImportarlo nell'agenda "
               "personale?"
            << short(Dialogs::Yes)
            << "Contatti importati da \"amici.vcf\".\n\nAggiunti 1, saltati 0, scartati 0."
            << int(Dialogs::Information) << QStringList{"Anna Bianchi", "Bruno Rossi"};
        // Answering No expects no report box, and the style 0 is never used; the book must still
        // hold Anna alone.
        QTest::newRow("No leaves the book as it was")
            << bruno + carla
            << "Il file \"amici.vcf\" contiene 2 contatti.\n\nImportarli nell'agenda personale?"
            << short(Dialogs::No) << QString() << 0 << QStringList{"Anna Bianchi"};
        QTest::newRow("a card without a name comes in under its phone")
            << bruno + card(QString(), "0521 000000")
            << "Il file \"amici.vcf\" contiene 2 contatti.\n\nImportarli nell'agenda personale?"
            << short(Dialogs::Yes)
            << "Contatti importati da \"amici.vcf\".\n\nRecord 2 (riga 6): senza nome, chiamato "
               "con "
               "il suo telefono \"0521 000000\".\nContatti senza nome, chiamati con la loro e-mail "
               "o il loro telefono: 1 (con Trova si ritrovano e si rinominano).\nAggiunti 2, "
               "saltati 0, scartati 0."
            << int(Dialogs::Information)
            << QStringList{"0521 000000", "Anna Bianchi", "Bruno Rossi"};
    }

    void contactsAreOfferedImportedAndShown()
    {
        QFETCH(QString, contents);
        QFETCH(QString, question);
        QFETCH(short, answer);
        QFETCH(QString, report);
        QFETCH(int, reportStyle);
        QFETCH(QStringList, names);
        // The harness's rows put the name first, then the address and the phone, the same order
        // h.agenda.rows() gives back.
        FormHarness h({{"Anna Bianchi", "", "+39 333 123 4567"}});
        QVERIFY(h.loaded);
        const QString file = writeContacts(h.agenda, QStringLiteral("amici.vcf"), contents);
        // An empty path means writeContacts could not write the file.
        QVERIFY(!file.isEmpty());

        // Boxes are expected in this order: the Yes/No question, which gets `answer`, and then the
        // report only when the row has one.
        h.dialogs.expectBox(question, Dialogs::Question + Dialogs::YesNo, std::nullopt, answer);
        if (!report.isEmpty())
            h.dialogs.expectBox(report, reportStyle, std::nullopt);
        h.form->offerContacts(file, IntoBook);
        VERIFY_BOXES(h.dialogs);

        // Only the first column, the name, is compared, sorted, so the order in which records are
        // stored does not matter.
        QStringList inBook;
        for (const QStringList &row : h.agenda.rows())
            inBook << row.first();
        inBook.sort();
        QCOMPARE(inBook, names);
        // The window shows the book as it now is, from its first record, in browsing mode.
        QCOMPARE(h.shown().first(), names.first());
        QCOMPARE(h.mode(), QStringLiteral("Aggiungi|Modifica|hidden"));
        // The walk stops when Data1Next can no longer be clicked or the shown name stops changing
        // at the last record. Matching `names` then shows the browsing order is the sorted name
        // order. This relies on the names being distinct.
        QStringList walked{h.shown().first()};
        while (h.click("Data1Next") && h.shown().first() != walked.last())
            walked << h.shown().first();
        QCOMPARE(walked, names);
        VERIFY_BOXES(h.dialogs);
    }

    // A contact opened with the window and edited there goes out as it came but for the field
    // typed: the phone keeps its kind, and the address, not typed, its line breaks as the card
    // had them, CR LF beside LF.
    void anEditInTheWindowChangesOnlyItsField()
    {
        // The harness starts with no rows, so after the import the book holds Dora alone.
        FormHarness h;
        QVERIFY(h.loaded);
        // The address is quoted-printable: =0D=0A decodes to CR LF between "Via Po 1" and "Piano
        // 2", while the escaped \n gives a bare LF before "Interno 3". There are two phones: a
        // preferred cell one and a home one.
        const QString file = writeContacts(
            h.agenda, QStringLiteral("dora.vcf"),
            QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dora Neri\r\n"
                           "TEL;TYPE=CELL,PREF:333 1\r\nTEL;TYPE=HOME:02 1\r\n"
                           "EMAIL;TYPE=WORK:dora@ditta.example\r\n"
                           "ADR;ENCODING=QUOTED-PRINTABLE:;;Via Po 1=0D=0APiano 2\\nInterno 3;"
                           "Torino;;;\r\nEND:VCARD\r\n"));
        h.dialogs.expectBox(QStringLiteral("Il file \"dora.vcf\" contiene 1 contatto.\n\n"
                                           "Importarlo nell'agenda personale?"),
                            Dialogs::Question + Dialogs::YesNo, std::nullopt, Dialogs::Yes);
        // The home phone has no column of its own, so the report counts it as one extra phone kept
        // as a detail.
        h.dialogs.expectBox(QStringLiteral("Contatti importati da \"dora.vcf\".\n\nConservati "
                                           "come dettagli accanto a nome, indirizzo, telefono ed "
                                           "e-mail (li riporta l'esportazione vCard): telefoni in "
                                           "più: 1.\nAggiunti 1, saltati 0, scartati 0."),
                            Dialogs::Information, std::nullopt);
        h.form->offerContacts(file, IntoBook);
        VERIFY_BOXES(h.dialogs);
        // The stored row keeps both kinds of line break in the address and joins the city after ",
        // ". It takes the preferred cell phone and the work e-mail.
        const QStringList dora = {"Dora Neri", "Via Po 1\r\nPiano 2\nInterno 3, Torino", "333 1",
                                  "dora@ditta.example"};
        QCOMPARE(h.agenda.rows(), QList<QStringList>{dora});
        // Asks the tool to export the harness's database as vCard 3. The same arguments are used
        // before and after the edit so the two outputs can be compared.
        const QStringList exportCard = {
            "export", "--db", h.agenda.path(), "--format", "vcard", "--vcard-version", "3"};
        const Result before = run(QStringLiteral(AGENDA_TOOL), exportCard);
        QCOMPARE(before.code, 0);
        // In the exported card both breaks come out as \n escapes, and X-LINEBREAK=CRLF,LF records
        // their kinds in order.
        QVERIFY2(before.out.contains(QStringLiteral(
                     "\r\nADR;X-LINEBREAK=CRLF,LF:;;Via Po 1\\nPiano 2\\nInterno 3;Torino;;;\r\n")),
                 qPrintable(before.out));

        // Clicking Command3, typing "333 2" into Text3 and clicking Command6 must change only the
        // third column of the row.
        QVERIFY(h.click("Command3"));
        h.type("Text3", QStringLiteral("333 2"));
        QVERIFY(h.click("Command6"));
        QCOMPARE(h.agenda.rows(), QList<QStringList>({{dora[0], dora[1], "333 2", dora[3]}}));
        const Result after = run(QStringLiteral(AGENDA_TOOL), exportCard);
        QCOMPARE(after.code, 0);
        // The expected export is the earlier one with only the preferred cell TEL line changed.
        // The home phone, e-mail and address lines must come out byte for byte as before.
        QString expected = before.out;
        expected.replace(QStringLiteral("\r\nTEL;TYPE=CELL,PREF:333 1\r\n"),
                         QStringLiteral("\r\nTEL;TYPE=CELL,PREF:333 2\r\n"));
        QCOMPARE(after.out, expected);
    }

    void aFileThatCannotBeImportedChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        // Plain text with no BEGIN:VCARD holds no card at all.
        QTest::newRow("no cards") << "vuoto.vcf" << QByteArray("solo testo\n");
        // A card with no END:VCARD line is cut short.
        QTest::newRow("cut short")
            << "tagliato.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dario\r\n");
        // Empty contents mean the file is never written, so the path points at nothing.
        QTest::newRow("missing") << "sparito.vcf" << QByteArray();
    }

    void aFileThatCannotBeImportedChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        FormHarness h({{"Anna Bianchi"}});
        QVERIFY(h.loaded);
        const QString path = h.agenda.folder() + QLatin1Char('/') + name;
        if (!contents.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // The book's bytes are taken before the attempt so the check below proves nothing at all
        // was written.
        const QByteArray before = h.agenda.bytes();
        // Only the opening of the box is checked, since the reason that follows differs from row
        // to row.
        h.dialogs.expectBoxStartingWith(
            QStringLiteral("Impossibile importare i contatti di \"%1\".\n\n").arg(name),
            Dialogs::Critical, std::nullopt);
        h.form->offerContacts(path, IntoBook);
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.agenda.bytes(), before);
        // The window keeps showing the record it had before the failed attempt.
        QCOMPARE(h.shown().first(), QStringLiteral("Anna Bianchi"));
    }

    // The menu entry's line with the file the file manager puts for %f, on a fresh per-user
    // book, with the real boxes answered by Enter as the user would: Sì, then OK.
    void theMenuEntryImportsIntoANewPerUserBook()
    {
        QTemporaryDir home;
        // The file sits in a subfolder of a temporary home, so its relative name differs from its
        // full path.
        const QString vcf = home.filePath(QStringLiteral("Scaricati/amici.vcf"));
        QVERIFY(QDir().mkpath(QFileInfo(vcf).absolutePath()));
        {
            QFile file(vcf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((card("Bruno Rossi", "02 555 0101") + card("Anna Bianchi", "")).toUtf8());
        }
        // The name as given, relative to the folder the program starts in.
        const QString startFolder = QDir::currentPath();
        // The relative name is parsed from inside the file's folder. contactsPath() must then give
        // back the full path. The current folder is restored before any check, so a failing parse
        // does not leave it changed for later tests.
        QDir::setCurrent(QFileInfo(vcf).absolutePath());
        ProgramCommandLine line;
        const bool parsed = line.parse({"QuindoloAgenda1_0", "--agenda-personale", "amici.vcf"});
        QDir::setCurrent(startFolder);
        QVERIFY(parsed);
        QCOMPARE(line.book(), ProgramCommandLine::Book::PerUser);
        QCOMPARE(line.contactsPath(), vcf);

        // XDG_DATA_HOME and the application name are set just before UserBook::prepare, and the
        // variable is removed right after. So only that call sees the temporary data folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("dati"))));
        QCoreApplication::setApplicationName(QStringLiteral("QuindoloAgenda1_0"));
        const QString book = UserBook::prepare();
        qunsetenv("XDG_DATA_HOME");
        QtDialogs dialogs;
        // Real Qt boxes are used here, not the scripted ones, so they must be answered from the
        // event loop.
        Form1 form(dialogs, home.path());
        dialogs.setParentWindow(&form);
        form.setBookPath(book);
        QVERIFY(form.load());

        QStringList boxes;
        QTimer answer;
        // offerContacts blocks inside each modal box. This timer fires every 10 ms during that
        // wait, records the active QMessageBox's text and presses Return on it, which accepts its
        // default button.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        answer.start(10);
        form.offerContacts(line.contactsPath(), IntoBook);
        answer.stop();
        QCOMPARE(boxes,
                 (QStringList{"Il file \"amici.vcf\" contiene 2 contatti.\n\nImportarli "
                              "nell'agenda personale?",
                              "Contatti importati da \"amici.vcf\".\n\nAggiunti 2, saltati 0, "
                              "scartati 0."}));
        // Anna Bianchi was the second card in the file but is shown first, in sorted order.
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("Text1"))->text(),
                 QStringLiteral("Anna Bianchi"));
    }
};

QTEST_MAIN(TstContactFile)
#include "tst_contact_file.moc"
