// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookLayout.h"

#include "BookIdentity.h"
#include "Database.h"
#include "KeptDetails.h"
#include "NameKey.h"
#include "Statement.h"
#include "StoreError.h"
#include "Transaction.h"

#include <QList>

BookLayout::BookLayout(Database &database) : database_(database)
{
    readShape();
}

void BookLayout::readShape()
{
    const Database::Shape &shape = database_.shape();
    hasKeyColumn_ = shape.hasColumn(QStringLiteral("NomeChiave"));
    // The key in its plain byte order, over every row.
    keyIndexServes_ = shape.hasIndexOn(QStringLiteral("NomeChiave"), QStringLiteral("BINARY"));
}

bool BookLayout::indexServesTheWalk() const
{
    return (hasKeyColumn_ && keyIndexServes_) ||
           database_.shape().hasIndexOn(QStringLiteral("Nome"), QStringLiteral("NOCASE"));
}

bool BookLayout::anyRowWithoutKey() const
{
    // Through the key's index, where rows without a key come first: nothing to read when none
    // is missing, whatever the book's size.
    Statement missing(database_.handle(), "SELECT 1 FROM Rubrica "
                                          "WHERE NomeChiave IS NULL AND Nome IS NOT NULL LIMIT 1");
    return missing.step();
}

qint64 BookLayout::rowsWithoutKey() const
{
    Statement missing(database_.handle(), "SELECT count(*) FROM Rubrica "
                                          "WHERE NomeChiave IS NULL AND Nome IS NOT NULL");
    return missing.step() ? missing.integer(0) : 0;
}

bool BookLayout::identityComplete() const
{
    const BookIdentity identity(database_);
    return database_.shape().hasDetailsTable && identity.uidsAreUnique() &&
           !identity.stored().isNull() && !identity.anyRowWithoutUid();
}

void BookLayout::bringUpToDate(const Progress &progress)
{
    if (keyIndexServes_ && !anyRowWithoutKey() && identityComplete()) {
        order_ = Order::FoldedKey;
        return;
    }
    try {
        Transaction transaction(database_.handle());
        addMissing(progress);
        transaction.commit();
    } catch (const StoreError &error) {
        // The book opens as it is: names in the order it can give, nothing changed. Only UIDs
        // missing leave the order as it is.
        try {
            database_.reloadShape();
        } catch (const StoreError &) {
            // the shape read when the book opened stands
        }
        readShape();
        if (keysComplete()) {
            order_ = Order::FoldedKey;
            return;
        }
        order_ = Order::LetterCase;
        notice_ = QStringLiteral("L'agenda non si può aggiornare alla versione attuale.\n\n"
                                 "Motivo: %1\n\nI nomi sono quindi ordinati e cercati come "
                                 "nella versione precedente: le lettere accentate non sono messe "
                                 "insieme alle altre.")
                      .arg(error.Description());
    }
}

void BookLayout::setKeys(const QList<std::pair<qint64, QString>> &rows)
{
    Statement setKey(database_.handle(), "UPDATE Rubrica SET NomeChiave = ?1 WHERE rowid = ?2");
    for (const auto &[rowid, nome] : rows)
        setKey.restart().bind(1, NameKey::fold(nome)).bind(2, rowid).run();
}

void BookLayout::addMissingWithin()
{
    if (!keyIndexServes_ || anyRowWithoutKey() || !identityComplete())
        addMissing({});
}

void BookLayout::addMissing(const Progress &progress)
{
    sqlite3 *db = database_.handle();
    if (!hasKeyColumn_)
        Statement(db, "ALTER TABLE Rubrica ADD COLUMN NomeChiave TEXT").run();
    if (!keyIndexServes_) {
        // Under a name no index of the file has yet: one of another program may be called so.
        QString name = QStringLiteral("NomeChiave");
        for (int n = 2; database_.shape().hasIndexNamed(name); ++n)
            name = QStringLiteral("NomeChiave%1").arg(n);
        Statement(db, QStringLiteral("CREATE INDEX \"%1\" ON Rubrica (NomeChiave COLLATE BINARY)")
                          .arg(name)
                          .toUtf8()
                          .constData())
            .run();
    }
    BookIdentity identity(database_);
    const QUuid earlierIdentity = identity.addMissing();
    if (!database_.shape().hasDetailsTable)
        KeptDetails::addTable(db);
    // In batches, each found through the two indexes: a row that gets its key and its UID
    // leaves the batch's range, so no query reads a row twice. Each missing value is filled,
    // none that is there is changed.
    const char *const missingSql = " FROM Rubrica WHERE (NomeChiave IS NULL AND Nome IS NOT NULL) "
                                   "OR UID IS NULL";
    Statement count(db, QByteArray("SELECT count(*)").append(missingSql).constData());
    const qint64 total = count.step() ? count.integer(0) : 0;
    Statement missing(
        db, QByteArray("SELECT rowid, Nome").append(missingSql).append(" LIMIT 1024").constData());
    Statement fill(db, "UPDATE Rubrica SET NomeChiave = iif(Nome IS NULL, NomeChiave, "
                       "coalesce(NomeChiave, ?1)), UID = coalesce(UID, ?2) WHERE rowid = ?3");
    qint64 done = 0;
    for (;;) {
        QList<std::pair<qint64, QString>> batch;
        while (missing.step())
            batch.append({missing.integer(0), missing.text(1)});
        missing.restart();
        if (batch.isEmpty())
            break;
        for (const auto &[rowid, nome] : batch)
            fill.restart()
                .bind(1, NameKey::fold(nome))
                .bind(2, BookIdentity::uidForUpgrade(earlierIdentity, rowid))
                .bind(3, rowid)
                .run();
        done += batch.size();
        if (progress)
            progress(done, total);
    }
    database_.reloadShape();
    hasKeyColumn_ = true;
    keyIndexServes_ = true;
    order_ = Order::FoldedKey;
}

QList<std::pair<qint64, QString>> BookLayout::staleKeys() const
{
    QList<std::pair<qint64, QString>> stale;
    if (!hasKeyColumn_)
        return stale;
    Statement rows(database_.handle(), "SELECT rowid, Nome, NomeChiave FROM Rubrica "
                                       "WHERE Nome IS NOT NULL AND NomeChiave IS NOT NULL");
    while (rows.step()) {
        const QString nome = rows.text(1);
        if (NameKey::fold(nome) != rows.text(2))
            stale.append({rows.integer(0), nome});
    }
    return stale;
}

qint64 BookLayout::repairStaleKeys()
{
    // Found inside the transaction, so no change made meanwhile slips between finding and mending.
    Transaction transaction(database_.handle());
    const QList<std::pair<qint64, QString>> stale = staleKeys();
    if (stale.isEmpty())
        return 0;
    setKeys(stale);
    transaction.commit();
    return stale.size();
}
