// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactSource.h"
#include "CsvReader.h"
#include "InputLines.h"

#include <QList>

// CSV files of address books: our own header and the usual headers of other programs' exports
// (Google Contacts old and new, Outlook and Thunderbird in English and Italian, Italian
// spreadsheets). Header names match without letter case. What the four fields have no room for
// (second phones and e-mails, other addresses, notes, company) is counted, not taken.
class CsvContactSource : public ContactSource
{
public:
    // Reads the header at once; throws FormatError when it has no column for the name.
    explicit CsvContactSource(InputLines &lines);

    bool next(ContactRecord &record) override;
    qint64 progressDone() const override { return lines_.bytesRead(); }
    qint64 progressTotal() const override { return lines_.totalBytes(); }
    QString readingNote() const override;

private:
    // Columns that together hold one address (street, city...), joined with ", ".
    using Group = QList<int>;

    QList<int> columns(std::initializer_list<const char *> names) const;
    QList<Group> groups(std::initializer_list<std::initializer_list<const char *>> sets) const;
    static QString firstOf(const QStringList &row, const QList<int> &columns);
    // The non-empty values of the columns, cells with several values (Google's " ::: ") split.
    static QStringList valuesOf(const QStringList &row, const QList<int> &columns);
    static int filled(const QStringList &row, const QList<int> &columns);

    InputLines &lines_;
    CsvReader csv_;
    QStringList header_;
    qint64 records_ = 0;
    // Exactly the header CsvWriter writes: the cells come back as they were before export.
    bool ownFormat_ = false;

    QList<int> fullName_;
    QList<int> givenName_;
    QList<int> middleName_;
    QList<int> familyName_;
    QList<int> company_;
    QList<int> wholeAddress_;
    QList<Group> addressParts_;
    QList<int> otherAddress_;
    QList<int> phone_;
    QList<int> otherPhone_;
    QList<int> email_;
    QList<int> notes_;
    QList<int> others_;
};
