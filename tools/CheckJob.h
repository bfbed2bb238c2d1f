#pragma once

#include <QString>

class Database;
class QTextStream;

// Checks an address book: that it opens as one (table, fields, index, no triggers on Rubrica),
// SQLite's own integrity check, that every row has a visible name and that an index serves the
// walk order. Each problem is one line of the report; triggers and views are noted.
class CheckJob
{
public:
    enum Result { Sound = 0, ProblemsFound = 1, Unusable = 2 };

    CheckJob(QString path, QTextStream &report);
    Result run();

private:
    void noteForeignObjects(Database &db);

    QString path_;
    QTextStream &report_;
};
