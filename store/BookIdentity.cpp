// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookIdentity.h"

#include "Database.h"
#include "Statement.h"
#include "TimeOrderedUuid.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// A UID longer than this is no identifier anyone relies on; such a card gets a new one.
constexpr qsizetype MaxUidLength = 255;

} // namespace

BookIdentity::BookIdentity(Database &database)
    : database_(database), byRowid_(database.handle(), "SELECT UID FROM Rubrica WHERE rowid = ?1"),
      taken_(database.handle(), "SELECT 1 FROM Rubrica WHERE UID = ?1")
{
    const Database::Shape &shape = database_.shape();
    hasUidColumn_ = shape.hasColumn(QLatin1StringView(UidColumn));
    uidIndexServes_ = shape.hasUniqueIndexOn(QLatin1StringView(UidColumn));
}

QUuid BookIdentity::stored() const
{
    if (!database_.shape().hasIdentityTable)
        return {};
    // The first row, should another program have added more.
    Statement id(database_.handle(), StoredSql);
    return id.step() ? QUuid::fromString(id.text(0)) : QUuid();
}

QUuid BookIdentity::storedOrFromPlace() const
{
    const QUuid book = stored();
    return book.isNull()
               ? QUuid::createUuidV5(QUuid(), QFileInfo(database_.path()).canonicalFilePath())
               : book;
}

void BookIdentity::makeFor(sqlite3 *db)
{
    Statement(db, "CREATE TABLE IF NOT EXISTS Agenda (Id TEXT NOT NULL)").run();
    Statement insert(db, "INSERT INTO Agenda (Id) SELECT ?1 WHERE NOT EXISTS "
                         "(SELECT 1 FROM Agenda WHERE Id IS NOT NULL AND Id <> '')");
    insert.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces)).run();
}

QUuid BookIdentity::addMissing()
{
    sqlite3 *db = database_.handle();
    const QUuid earlier = stored();
    if (earlier.isNull())
        makeFor(db);
    // Only a column added now is filled from the earlier identity: a row added later by another
    // program may have the rowid of one deleted, whose cards are out there.
    const bool newColumn = !hasUidColumn_;
    if (newColumn) {
        Statement(db, "ALTER TABLE Rubrica ADD COLUMN UID TEXT").run();
        hasUidColumn_ = true;
    }
    // Another program may have given two rows the same UID: the later ones get their own. A
    // column added now holds none.
    if (!uidIndexServes_ && !newColumn)
        Statement(db, "UPDATE Rubrica SET UID = NULL WHERE UID IS NOT NULL AND rowid NOT IN "
                      "(SELECT min(rowid) FROM Rubrica WHERE UID IS NOT NULL GROUP BY UID)")
            .run();
    return newColumn ? earlier : QUuid();
}

void BookIdentity::addUniqueIndex()
{
    if (uidIndexServes_)
        return;
    // Under a name no index of the file has yet: one of another program may be called so.
    QString name = QLatin1StringView(UidIndex);
    for (int n = 2; database_.shape().hasIndexNamed(name); ++n)
        name = QStringLiteral("%1%2").arg(QLatin1StringView(UidIndex)).arg(n);
    Statement(database_.handle(), QStringLiteral("CREATE UNIQUE INDEX \"%1\" ON Rubrica (UID)")
                                      .arg(name)
                                      .toUtf8()
                                      .constData())
        .run();
    uidIndexServes_ = true;
}

bool BookIdentity::anyRowWithoutUid() const
{
    if (!hasUidColumn_)
        return true;
    // Through the UID index, where NULLs come first.
    Statement missing(database_.handle(), MissingUidSql);
    return missing.step();
}

qint64 BookIdentity::rowsWithoutUid() const
{
    if (!hasUidColumn_)
        return 0;
    Statement missing(database_.handle(), "SELECT count(*) FROM Rubrica WHERE UID IS NULL");
    return missing.step() ? missing.integer(0) : 0;
}

QString BookIdentity::uidForUpgrade(const QUuid &earlierIdentity, qint64 rowid)
{
    return earlierIdentity.isNull() ? newUid() : uidFromRowid(earlierIdentity, rowid);
}

std::optional<QString> BookIdentity::uidOf(qint64 rowid)
{
    if (!hasUidColumn_)
        return std::nullopt;
    byRowid_->restart().bind(1, rowid);
    std::optional<QString> uid;
    if (byRowid_->step() && !byRowid_->text(0).isEmpty())
        uid = byRowid_->text(0);
    byRowid_->restart();
    return uid;
}

QString BookIdentity::uidForNewRecord(const QString &brought)
{
    const QString uid = normalised(brought);
    if (uid.isEmpty())
        return newUid();
    taken_->restart().bind(1, uid);
    const bool taken = taken_->step();
    taken_->restart();
    return taken ? newUid() : uid;
}

QString BookIdentity::newUid()
{
    // Time-ordered: the records of one import follow each other in the UID index and in the
    // kept details' key, so a large import appends to both rather than writing all over them.
    return TimeOrderedUuid::nextText();
}

QString BookIdentity::uidFromRowid(const QUuid &book, qint64 rowid)
{
    return QUuid::createUuidV5(book, QString::number(rowid)).toString(QUuid::WithoutBraces);
}

QString BookIdentity::normalised(const QString &uid)
{
    QString text = uid.trimmed();
    if (text.startsWith(QLatin1StringView("urn:uuid:"), Qt::CaseInsensitive))
        text = text.mid(9);
    if (const QUuid uuid = QUuid::fromString(text); !uuid.isNull())
        return uuid.toString(QUuid::WithoutBraces);
    if (text.isEmpty() || text.size() > MaxUidLength ||
        std::any_of(text.cbegin(), text.cend(),
                    [](QChar c) { return c.category() == QChar::Other_Control; }))
        return {};
    return uid.trimmed();
}
