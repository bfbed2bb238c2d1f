#pragma once

#include <QtGlobal>

class ContactSource;
class Database;
class QTextStream;

// Adds the records of a file to table Rubrica, all in one transaction. A record with no name
// is rejected and reported with its place in the file; one equal to a row already there, or
// to an earlier record of the file, is skipped. A dry run does exactly the same work and
// report, then rolls the transaction back.
class ImportJob
{
public:
    ImportJob(Database &db, ContactSource &source, QTextStream &report, bool dryRun);

    // Throws FormatError or StoreError when the file or the book is unusable; nothing is kept.
    void run();

    qint64 added() const { return added_; }
    qint64 skipped() const { return skipped_; }
    qint64 rejected() const { return rejected_; }

private:
    Database &db_;
    ContactSource &source_;
    QTextStream &report_;
    bool dryRun_;
    qint64 added_ = 0;
    qint64 skipped_ = 0;
    qint64 rejected_ = 0;
};
