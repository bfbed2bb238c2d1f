// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class ContactWriter;
class Database;

// Writes every row of table Rubrica in the walk order of the address book (the folded names,
// ties in the order added), read by the store's whole walk one record at a time, never the
// whole table in memory. A row that a damaged file no longer gives is counted and skipped, so
// whatever can still be read is saved.
class ExportJob
{
public:
    ExportJob(Database &db, ContactWriter &writer);

    // The number of records written. Throws StoreError or FormatError.
    qint64 run();

    // Rows the walk reached but could not read.
    qint64 unreadable() const { return unreadable_; }
    // True when the name index itself is damaged: the rows it no longer gives follow in the
    // order they were added.
    bool indexDamaged() const { return indexDamaged_; }
    // True when damage to the table itself stopped the walk before its end.
    bool cutShort() const { return cutShort_; }
    // Records written with their four fields alone, their kept details being damaged.
    qint64 detailsDamaged() const { return detailsDamaged_; }

private:
    Database &db_;
    ContactWriter &writer_;
    qint64 unreadable_ = 0;
    bool indexDamaged_ = false;
    bool cutShort_ = false;
    qint64 detailsDamaged_ = 0;
};
