// SPDX-License-Identifier: GPL-3.0-or-later
// Who each record is, for what lies outside the table: a UID that stays with its record through
// VACUUM, upgrades and exports, and the book's own identity.
#include "../store/Database.h"
#include "../store/PlainRecordView.h"
#include "../store/Statement.h"
#include "../store/TableRecordset.h"
#include "support/ProgramRun.h"
#include "support/TempAgenda.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QUuid>
#include <QtTest>

namespace {

using Rows = QList<QStringList>;

Result tool(const QStringList &arguments, const QByteArray &input = {})
{
    return run(QStringLiteral(AGENDA_TOOL), arguments, input);
}

// Each record's UID and rowid by its name, as the file holds them.
struct Identities
{
    QMap<QString, QString> uid;
    QMap<QString, qint64> rowid;
};

Identities identitiesIn(const QString &path)
{
    Database db(path);
    Statement rows(db.handle(), "SELECT Nome, UID, rowid FROM Rubrica");
    Identities found;
    while (rows.step()) {
        found.uid.insert(rows.text(0), rows.text(1));
        found.rowid.insert(rows.text(0), rows.integer(2));
    }
    return found;
}

// The UID of each card, by its FN, as an export writes them.
QMap<QString, QString> exportedUids(const QString &book, const QString &version = "3")
{
    const Result exported =
        tool({"export", "--db", book, "--format", "vcard", "--vcard-version", version});
    QMap<QString, QString> uids;
    QString fn;
    QString uid;
    for (const QString &line : exported.out.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1StringView("FN:")))
            fn = line.mid(3);
        else if (line.startsWith(QLatin1StringView("UID")))
            uid = line.mid(line.indexOf(u':') + 1);
        else if (line == QLatin1StringView("END:VCARD"))
            uids.insert(fn, uid);
    }
    return uids;
}

// A UUID of version 7 (RFC 9562): its version nibble 7, its variant that of RFC 9562.
bool isTimeOrdered(const QString &uid)
{
    const QByteArray bytes = QUuid::fromString(uid).toRfc4122();
    return bytes.size() == 16 && (quint8(bytes[6]) >> 4) == 7 && (quint8(bytes[8]) >> 6) == 2;
}

QString bookIdentity(const QString &path)
{
    Database db(path);
    Statement id(db.handle(), "SELECT group_concat(Id) FROM Agenda");
    return id.step() ? id.text(0) : QString();
}

} // namespace

class TstRecordIdentity : public QObject
{
    Q_OBJECT

private slots:
    void uidsStayWithTheirRecordsThroughVacuum()
    {
        // Rows another program added, and one added in the window: all get a UID of their own.
        TempAgenda agenda({{"Anna"}, {"Bruno"}, {"Carla"}, {"Dario"}});
        {
            PlainRecordView view(agenda.path());
            view.data.open();
            view.data.Recordset().AddNew();
            view.nome.type(QStringLiteral("Elena"));
            view.data.Recordset().Update();
            view.data.Recordset().MoveFirst(); // Anna
            view.data.Recordset().Delete();
        }
        Identities before = identitiesIn(agenda.path());
        QCOMPARE(before.uid.keys(), QStringList({"Bruno", "Carla", "Dario", "Elena"}));
        QCOMPARE(QSet<QString>(before.uid.cbegin(), before.uid.cend()).size(), 4);
        QVERIFY2(isTimeOrdered(before.uid.value("Elena")), qPrintable(before.uid.value("Elena")));

        agenda.exec(QStringLiteral("DELETE FROM Rubrica WHERE Nome = 'Carla'; VACUUM"));
        before.uid.remove("Carla");
        QCOMPARE(identitiesIn(agenda.path()).uid, before.uid);
        // A table rebuilt by another program, as database browsers do to change a table,
        // renumbers every row; each record still has its UID.
        agenda.exec(QStringLiteral(
            "CREATE TABLE Copia AS SELECT Nome, Indirizzo, Telefono, \"e-Mail\", NomeChiave, UID "
            "FROM Rubrica ORDER BY Nome DESC; DROP TABLE Rubrica; ALTER TABLE Copia RENAME TO "
            "Rubrica; CREATE INDEX Nome ON Rubrica (Nome); CREATE INDEX NomeChiave ON Rubrica "
            "(NomeChiave); CREATE UNIQUE INDEX RubricaUID ON Rubrica (UID); VACUUM"));
        const Identities after = identitiesIn(agenda.path());
        QVERIFY(after.rowid.value("Elena") != before.rowid.value("Elena"));
        QCOMPARE(after.uid, before.uid);
        const QMap<QString, QString> exported = exportedUids(agenda.path());
        for (const char *name : {"Bruno", "Dario", "Elena"})
            QCOMPARE(exported.value(name), before.uid.value(name));

        // A rowid given again after the deletions never brings back a deleted record's UID.
        agenda.exec(QStringLiteral("INSERT INTO Rubrica (Nome) VALUES ('Fabio')"));
        PlainRecordView view(agenda.path());
        view.data.open();
        QCOMPARE(view.data.layoutNotice(), QString());
        const QString fabio = identitiesIn(agenda.path()).uid.value("Fabio");
        QVERIFY(!fabio.isEmpty());
        QVERIFY(!before.uid.values().contains(fabio));
    }

    // A book of the version before UIDs already exported its cards under UIDs made from its
    // identity and the rowid: the upgrade gives each row that same UID, so the cards out there
    // stay the same contacts, and from then on VACUUM changes nothing.
    void theUpgradeKeepsTheUidsCardsWereExportedUnder()
    {
        TempAgenda agenda({{"Anna"}, {"Bruno"}, {"Carla"}});
        agenda.exec(QStringLiteral("DROP INDEX RubricaUID; ALTER TABLE Rubrica DROP COLUMN UID"));
        const QMap<QString, QString> earlier = exportedUids(agenda.path());
        QCOMPARE(earlier.size(), 3);
        const QByteArray untouched = agenda.bytes();
        QCOMPARE(exportedUids(agenda.path()), earlier);
        QCOMPARE(agenda.bytes(), untouched); // export writes nothing

        PlainRecordView view(agenda.path());
        view.data.open();
        view.data.close();
        QCOMPARE(identitiesIn(agenda.path()).uid, earlier);
        agenda.exec(QStringLiteral("DELETE FROM Rubrica WHERE Nome = 'Anna'; VACUUM"));
        QCOMPARE(exportedUids(agenda.path(), "4").value("Carla"),
                 QStringLiteral("urn:uuid:") + earlier.value("Carla"));
    }

    // A book of the first version gets its identity, the UID column and its unique index with
    // its keys; one that cannot be written opens as it is and exports under stable UIDs.
    void aBookWithoutIdentityGetsOneWhenItCanBeWritten_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("writable") << true;
        QTest::newRow("read-only") << false;
    }
    void aBookWithoutIdentityGetsOneWhenItCanBeWritten()
    {
        QFETCH(bool, writable);
        TempAgenda agenda;
        agenda.exec(QStringLiteral(
            "DROP TABLE Rubrica; DROP TABLE Agenda; CREATE TABLE Rubrica (Nome TEXT, "
            "Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT); CREATE INDEX Nome ON Rubrica "
            "(Nome); INSERT INTO Rubrica (Nome) VALUES ('Anna'), ('Bruno')"));
        if (!writable)
            QVERIFY(QFile::setPermissions(agenda.path(), QFile::ReadOwner));
        const QByteArray before = agenda.bytes();
        PlainRecordView view(agenda.path());
        view.data.open();
        view.data.close();
        if (!writable) {
            QCOMPARE(agenda.bytes(), before);
            const QMap<QString, QString> uids = exportedUids(agenda.path());
            QCOMPARE(uids.size(), 2);
            QCOMPARE(exportedUids(agenda.path()), uids);
            return;
        }
        QVERIFY(!QUuid::fromString(bookIdentity(agenda.path())).isNull());
        const Identities identities = identitiesIn(agenda.path());
        QVERIFY2(isTimeOrdered(identities.uid.value("Anna")),
                 qPrintable(identities.uid.value("Anna")));
        QVERIFY(identities.uid.value("Anna") != identities.uid.value("Bruno"));
        // Kept unique by the file itself, whoever writes it.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            agenda.exec(QStringLiteral("UPDATE Rubrica SET UID = '%1' WHERE Nome = 'Bruno'")
                            .arg(identities.uid.value("Anna"))));
    }

    // New UIDs carry the time they were made and grow in the order the records came, so a large
    // import adds to the end of the UID index; still each its own.
    void newUidsFollowTheOrderRecordsCameIn()
    {
        const TempAgenda agenda;
        // Many within one millisecond, and many of the same name.
        QByteArray rows = "Nome,Telefono\n";
        for (int i = 0; i < 500; ++i)
            rows += "Contatto " + QByteArray::number(i % 7) + "," + QByteArray::number(i) + "\n";
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const Result imported =
            tool({"import", "--db", agenda.path(), "--format", "csv", "-"}, rows);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        Database db(agenda.path());
        Statement uids(db.handle(), "SELECT UID FROM Rubrica ORDER BY rowid");
        QStringList made;
        while (uids.step())
            made << uids.text(0);
        QCOMPARE(made.size(), 500);
        for (qsizetype i = 0; i < made.size(); ++i) {
            QVERIFY2(isTimeOrdered(made[i]), qPrintable(made[i]));
            const qint64 stamp = made[i].left(8).append(made[i].mid(9, 4)).toLongLong(nullptr, 16);
            QVERIFY(stamp >= before && stamp <= after);
            if (i > 0)
                QVERIFY2(made[i - 1] < made[i], qPrintable(made[i - 1] + " " + made[i]));
        }
    }

    void aNewBookHasItsIdentityFromTheStart()
    {
        const TempAgenda one;
        const TempAgenda two;
        const QString identity = bookIdentity(one.path());
        QVERIFY(!QUuid::fromString(identity).isNull());
        QVERIFY(identity != bookIdentity(two.path()));
        // A table Agenda of another shape is not taken for the identity.
        one.exec(QStringLiteral("DROP TABLE Agenda; CREATE TABLE Agenda (Titolo TEXT)"));
        const Result check = tool({"check", "--db", one.path()});
        QCOMPARE(check.code, 2);
        QVERIFY2(check.out.contains(QStringLiteral("Agenda")), qPrintable(check.out));
    }

    // A card keeps the UID it brings, unless another record has it; whatever text it is, a
    // file of a folder export never lands outside the folder.
    void anImportedCardKeepsItsUid()
    {
        const TempAgenda agenda;
        QCOMPARE(
            tool({"import", "--db", agenda.path(), "--format", "csv", "-"}, "Nome\nGià qui\n").code,
            0);
        const QString taken = identitiesIn(agenda.path()).uid.value("Già qui");
        QVERIFY(!taken.isEmpty());
        const QByteArray cards =
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Uno\r\n"
            "UID:urn:uuid:0A1B2C3D-0000-4000-8000-00000000000A\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Due\r\n"
            "UID:../../fuori\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Tre\r\nUID:" +
            taken.toUtf8() +
            "\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Quattro\r\n"
            "UID:0a1b2c3d-0000-4000-8000-00000000000a\r\nEND:VCARD\r\n";
        const Result imported =
            tool({"import", "--db", agenda.path(), "--format", "vcard", "-"}, cards);
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        const Identities identities = identitiesIn(agenda.path());
        QCOMPARE(identities.uid.value("Uno"),
                 QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a"));
        QCOMPARE(identities.uid.value("Due"), QStringLiteral("../../fuori"));
        QCOMPARE(identities.uid.value("Già qui"), taken);
        for (const char *name : {"Tre", "Quattro"})
            QVERIFY2(isTimeOrdered(identities.uid.value(name)),
                     qPrintable(identities.uid.value(name)));

        const QString folder = agenda.folder() + QStringLiteral("/contatti/schede");
        QCOMPARE(tool({"export", "--db", agenda.path(), "--vdir", folder}).code, 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 5);
        QCOMPARE(QDir(agenda.folder()).entryList({"fuori*"}).size(), 0);
        QVERIFY(QFile::exists(folder + "/0a1b2c3d-0000-4000-8000-00000000000a.vcf"));
        const QMap<QString, QString> exported = exportedUids(agenda.path(), "4");
        QCOMPARE(exported.value("Due"), QStringLiteral("../../fuori"));
        QCOMPARE(exported.value("Uno"),
                 QStringLiteral("urn:uuid:0a1b2c3d-0000-4000-8000-00000000000a"));
    }

    // A folder export again takes away the cards of records deleted since, and nothing else:
    // not a file of the user's, not the cards another book wrote there.
    void aFolderExportRemovesTheCardsOfDeletedRecords()
    {
        const TempAgenda agenda;
        const TempAgenda other;
        QCOMPARE(tool({"import", "--db", agenda.path(), "--format", "csv", "-"},
                      "Nome\nAnna\nBruno\nCarla\n")
                     .code,
                 0);
        QCOMPARE(
            tool({"import", "--db", other.path(), "--format", "csv", "-"}, "Nome\nZeno\n").code, 0);
        const QString folder = agenda.folder() + QStringLiteral("/contatti");
        QCOMPARE(tool({"export", "--db", agenda.path(), "--vdir", folder}).code, 0);
        QCOMPARE(tool({"export", "--db", other.path(), "--vdir", folder}).code, 0);
        QFile mine(folder + QStringLiteral("/mia.vcf"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Mia\r\nEND:VCARD\r\n");
        mine.close();
        const QString bruno = identitiesIn(agenda.path()).uid.value("Bruno");
        QVERIFY(QFile::exists(folder + "/" + bruno + ".vcf"));

        agenda.exec(QStringLiteral("DELETE FROM Rubrica WHERE Nome = 'Bruno'"));
        const Result again = tool({"export", "--db", agenda.path(), "--vdir", folder});
        QCOMPARE(again.code, 0);
        QVERIFY2(again.out.contains(QStringLiteral("Tolte dalla cartella 1 schede")),
                 qPrintable(again.out));
        QVERIFY(!QFile::exists(folder + "/" + bruno + ".vcf"));
        QStringList left = QDir(folder).entryList({"*.vcf"}, QDir::Files);
        left.sort();
        QStringList expected = {"mia.vcf", identitiesIn(agenda.path()).uid.value("Anna") + ".vcf",
                                identitiesIn(agenda.path()).uid.value("Carla") + ".vcf",
                                identitiesIn(other.path()).uid.value("Zeno") + ".vcf"};
        expected.sort();
        QCOMPARE(left, expected);
    }
};

QTEST_GUILESS_MAIN(TstRecordIdentity)
#include "tst_record_identity.moc"
