// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

class Database;
class QTextStream;

// Brings the records of a file of contacts into an address book: the one way `agenda-tool
// import` and the window, when it is given a file to open, both do it.
class FileImport
{
public:
    enum class Format { VCard, Csv, Mdb };
    struct Counts
    {
        qint64 added = 0;
        qint64 skipped = 0;
        qint64 rejected = 0;
        // The records came in, but the per-contact report could not be written.
        bool reportFailed = false;
        qint64 total() const { return added + skipped + rejected; }
    };

    // Checks the book is sound, reads `input` ("-" for standard input) as `format` and adds its
    // records in one transaction, writing to `report` each record rejected, how the file was
    // read, what had no room in the four fields and the totals. A dry run does the same work
    // and report, then keeps nothing. With a report path, what became of each contact is
    // written there, whole or not at all. Throws FormatError (naming the file) or StoreError;
    // the book is then as it was.
    static Counts run(Database &db, const QString &input, Format format, bool dryRun,
                      QTextStream &report, const QString &reportPath = {});
};
