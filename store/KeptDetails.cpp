// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeptDetails.h"

#include "Database.h"
#include "Statement.h"

#include <sqlite3.h>

namespace {

// Keyed by UID and place, with no rowid of its own: a record's details lie together in the
// table's own B-tree, read by one range. The same text as in schema.sql.
constexpr const char *CreateSql =
    "CREATE TABLE IF NOT EXISTS Dettagli (UID TEXT NOT NULL, Posto INTEGER NOT NULL, "
    "Campo INTEGER NOT NULL DEFAULT 0, Testo TEXT, Riga TEXT NOT NULL, "
    "Versione INTEGER NOT NULL DEFAULT 3, PRIMARY KEY (UID, Posto)) WITHOUT ROWID";

constexpr const char *InsertHead =
    "INSERT INTO Dettagli (UID, Posto, Campo, Testo, Riga, Versione) VALUES";
constexpr const char *InsertSql = "INSERT INTO Dettagli (UID, Posto, Campo, Testo, Riga, Versione) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr int Columns = 6;

constexpr const char *OrphansWhere =
    " FROM Dettagli WHERE NOT EXISTS (SELECT 1 FROM Rubrica WHERE Rubrica.UID = Dettagli.UID)";

} // namespace

KeptDetails::KeptDetails(Database &database)
    : database_(database), available_(database.shape().hasDetailsTable &&
                                      database.shape().hasColumn(QStringLiteral("UID"))),
      select_(database.handle(), "SELECT Campo, Testo, Riga, Versione FROM Dettagli "
                                 "WHERE UID = ?1 ORDER BY Posto"),
      insert_(database.handle(), InsertSql),
      delete_(database.handle(), "DELETE FROM Dettagli WHERE UID = ?1"),
      batch_(database.handle(), InsertHead, Columns)
{
}

void KeptDetails::addTable(sqlite3 *db)
{
    Statement(db, CreateSql).run();
}

bool KeptDetails::anyKept() const
{
    if (!available_)
        return false;
    Statement any(database_.handle(), "SELECT 1 FROM Dettagli LIMIT 1");
    return any.step();
}

QList<KeptProperty> KeptDetails::of(const QString &uid)
{
    QList<KeptProperty> details;
    if (!available_ || uid.isEmpty())
        return details;
    select_->restart().bind(1, uid);
    while (select_->step()) {
        const int version = int(select_->integer(3));
        details.append(
            {int(select_->integer(0)), select_->text(1), select_->text(2), version == 4 ? 4 : 3});
    }
    select_->restart();
    return details;
}

void KeptDetails::replace(const QString &uid, const QList<KeptProperty> &details)
{
    remove(uid);
    add(uid, details);
}

void KeptDetails::add(const QString &uid, const QList<KeptProperty> &details)
{
    if (!available_ || uid.isEmpty())
        return;
    qint64 place = 0;
    for (const KeptProperty &detail : details) {
        insert_->restart()
            .bind(1, uid)
            .bind(2, ++place)
            .bind(3, qint64(detail.field))
            .bind(4, detail.fieldText)
            .bind(5, detail.line)
            .bind(6, qint64(detail.version))
            .run();
    }
}

void KeptDetails::queue(const QString &uid, const QList<KeptProperty> &details)
{
    if (!available_ || uid.isEmpty() || details.isEmpty())
        return;
    const QByteArray key = uid.toUtf8();
    qint64 place = 0;
    for (const KeptProperty &detail : details)
        batch_.add({key, ++place, qint64(detail.field), detail.fieldText.toUtf8(),
                    detail.line.toUtf8(), qint64(detail.version)});
}

void KeptDetails::flush()
{
    batch_.flush();
}

void KeptDetails::remove(const QString &uid)
{
    if (available_ && !uid.isEmpty())
        delete_->restart().bind(1, uid).run();
}

QList<std::pair<QString, qint64>> KeptDetails::orphans() const
{
    QList<std::pair<QString, qint64>> found;
    if (!available_)
        return found;
    Statement orphans(database_.handle(), QByteArray("SELECT UID, count(*)")
                                              .append(OrphansWhere)
                                              .append(" GROUP BY UID")
                                              .constData());
    while (orphans.step())
        found.append({orphans.text(0), orphans.integer(1)});
    return found;
}

qint64 KeptDetails::removeOrphans()
{
    if (!available_)
        return 0;
    Statement remove(database_.handle(), QByteArray("DELETE").append(OrphansWhere).constData());
    remove.run();
    return sqlite3_changes64(database_.handle());
}
