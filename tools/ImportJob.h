// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../formats/ContactRecord.h"

#include <QString>
#include <QtGlobal>
#include <array>

class ContactSource;
class Database;
class QTextStream;

// Adds the records of a file to table Rubrica, all in one transaction. A record with no name
// (or that the file itself holds wrongly) is rejected and reported with its place in the file;
// one equal to a row already there, or to an earlier record of the file, is skipped: equal as
// people mean it, names as the window compares them, phone numbers by their digits, spaces
// collapsed. A dry run does exactly the same work and report, then rolls the transaction back.
class ImportJob
{
public:
    ImportJob(Database &db, ContactSource &source, QTextStream &report, bool dryRun);

    // Throws FormatError or StoreError when the file or the book is unusable; nothing is kept.
    void run();

    qint64 added() const { return added_; }
    qint64 skipped() const { return skipped_; }
    qint64 rejected() const { return rejected_; }
    // One line naming what the records held beyond the four fields; empty when nothing.
    QString leftOutSummary() const;

private:
    Database &db_;
    ContactSource &source_;
    QTextStream &report_;
    bool dryRun_;
    qint64 added_ = 0;
    qint64 skipped_ = 0;
    qint64 rejected_ = 0;
    std::array<qint64, ContactRecord::Kinds> leftOut_{};
};
