#pragma once

#include "ContactSource.h"
#include "CsvReader.h"
#include "InputLines.h"

#include <QList>

// CSV files of address books: our own header and the usual headers of other programs' exports
// (Google Contacts, Outlook, Thunderbird, Italian spreadsheets). Header names match without
// letter case; columns nobody here needs are ignored.
class CsvContactSource : public ContactSource
{
public:
    // Reads the header at once; throws FormatError when it has no column for the name.
    explicit CsvContactSource(InputLines &lines);

    bool next(ContactRecord &record) override;
    qint64 progressDone() const override { return lines_.bytesRead(); }
    qint64 progressTotal() const override { return lines_.totalBytes(); }

private:
    // Columns that may hold one field, most wanted first; a group is several columns joined
    // with ", " (street, city...).
    using Group = QList<int>;

    QList<int> columns(std::initializer_list<const char *> names) const;
    QList<Group> groups(std::initializer_list<std::initializer_list<const char *>> sets) const;
    static QString firstOf(const QStringList &row, const QList<int> &columns);
    static QString firstOf(const QStringList &row, const QList<Group> &groups);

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
    QList<Group> address_;
    QList<int> phone_;
    QList<int> email_;
};
