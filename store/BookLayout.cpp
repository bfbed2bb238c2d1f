// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookLayout.h"

#include "Database.h"
#include "NameKey.h"
#include "Statement.h"
#include "StoreError.h"
#include "Transaction.h"

#include <QList>

BookLayout::BookLayout(Database &database) : database_(database)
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

void BookLayout::bringUpToDate(const Progress &progress)
{
    if (keyIndexServes_ && !anyRowWithoutKey()) {
        order_ = Order::FoldedKey;
        return;
    }
    try {
        upgrade(progress);
        hasKeyColumn_ = true;
        keyIndexServes_ = true;
        order_ = Order::FoldedKey;
    } catch (const StoreError &error) {
        // The book opens as it is: names in the order it can give, nothing changed.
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

void BookLayout::upgrade(const Progress &progress)
{
    sqlite3 *db = database_.handle();
    Transaction transaction(db);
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
    // In batches, each found through the index: a row that gets its key leaves the batch's
    // range, so no query reads a row twice.
    const qint64 total = rowsWithoutKey();
    Statement missing(db, "SELECT rowid, Nome FROM Rubrica "
                          "WHERE NomeChiave IS NULL AND Nome IS NOT NULL LIMIT 1024");
    qint64 done = 0;
    for (;;) {
        QList<std::pair<qint64, QString>> batch;
        while (missing.step())
            batch.append({missing.integer(0), missing.text(1)});
        missing.restart();
        if (batch.isEmpty())
            break;
        setKeys(batch);
        done += batch.size();
        if (progress)
            progress(done, total);
    }
    transaction.commit();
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
