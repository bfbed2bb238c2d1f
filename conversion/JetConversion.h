// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

// Turns an address book in the Jet/ACE format of the older desktop databases into one of ours,
// in its place. The rows of its table Rubrica go into a new book made beside it, in one
// transaction, which is synced; the original is kept under a free name beside it ("Agenda.mdb"
// → "Agenda.mdb.jet"); then the new book is renamed onto the original's name in one atomic
// step. So the path always holds either the untouched original or the complete new book, and
// a conversion cut short at any point leaves the original as it was, to be offered again.
class JetConversion
{
public:
    // Rows read so far out of all the rows of the table; called now and then while converting.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    struct Result
    {
        qint64 rows = 0;
        // Rows that had no name and now carry a placeholder, "(senza nome 1)" and on.
        qint64 nameless = 0;
        QString backupPath;
    };

    explicit JetConversion(const QString &bookPath);

    // True when the book is a Jet/ACE file that this class can convert.
    bool needed() const;
    // The name the original would be kept under now: the first of "Agenda.mdb.jet",
    // "Agenda.mdb.2.jet", "Agenda.mdb.3.jet"... that is free.
    QString backupPath() const;
    // Throws StoreError, whose Italian description says what happened and what to do; the
    // original is then untouched under its own name and nothing new is left behind.
    Result run(const Progress &progress = {});

    // The name given to the n-th row without a name, from 1.
    static QString placeholderName(qint64 n);

private:
    QString bookPath_;
};
