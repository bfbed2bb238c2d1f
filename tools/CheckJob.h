// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

class Database;
class QTextStream;

// Checks an address book: that it opens as one (table, fields, index, no triggers on Rubrica),
// SQLite's own integrity check, that every row has a visible name and that an index serves the
// walk order, and that each name's key (NomeChiave) matches its name. Each problem is one line of
// the report; a trigger or view in the way of the program's writes is a problem (the book cannot
// be changed), other triggers and views are noted.
class CheckJob
{
public:
    enum Result { Sound = 0, ProblemsFound = 1, Unusable = 2 };

    // With repair, name keys another program left missing or stale are mended first.
    CheckJob(QString path, QTextStream &report, bool repair = false);
    Result run();

private:
    void noteForeignObjects(Database &db);
    // Finds, or mends, name keys that do not match their names; problems go to the callback.
    void checkNameKeys(Database &db, const std::function<void(const QString &)> &problem,
                       bool damaged);

    QString path_;
    QTextStream &report_;
    bool repair_;
};
