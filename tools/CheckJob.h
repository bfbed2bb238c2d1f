#pragma once

#include <QString>

class QTextStream;

// Checks an address book: that it opens as one (table, fields, index), SQLite's own
// integrity check, and that every row has a name. Each problem is one line of the report.
class CheckJob
{
public:
    enum Result { Sound = 0, ProblemsFound = 1, Unusable = 2 };

    CheckJob(QString path, QTextStream &report);
    Result run();

private:
    QString path_;
    QTextStream &report_;
};
