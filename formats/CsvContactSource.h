// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactSource.h"
#include "CsvReader.h"
#include "InputLines.h"

#include <QList>
#include <QSet>

// CSV files of address books: our own header and the usual headers of other programs' exports
// (Google Contacts old and new, Outlook and Thunderbird in English and Italian, Italian
// spreadsheets). Header names match without letter case. Every other filled cell (second phones
// and e-mails, other addresses, notes, company, any column not known) is kept with the record as
// a vCard property: the known columns as theirs, any other under its header's name.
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
    static int filled(const QStringList &row, const QList<int> &columns);

    // A row of our own header, taken in a few steps; false for a row only the general reading
    // takes as it should.
    bool takeOwnRow(const QStringList &row, ContactRecord &record) const;
    // The property a cell of this column is kept as, or empty for columns the four fields use.
    QByteArray keptAs(int column) const;
    // The cells not used for the four fields, as properties; usedAddress is the column of a
    // whole address that gave Indirizzo (-1 for none).
    void keepTheRest(const QStringList &row, int usedAddress, ContactRecord &record) const;
    // Of several values, the one a program marked as the main one comes first: Google's "* "
    // before the type in the column beside it. `labels` gets that type of each value, if any.
    QStringList primaryFirst(const QStringList &row, const QList<int> &columns, QList<int> &from,
                             QStringList &labels) const;
    // A phone or an e-mail kept with its kind, from Google's label or else its column; `field`
    // says which field shows it, if one does. `groups` counts the groups of the record's own
    // labels.
    void keepLabelled(ContactRecord &record, int field, int column, const QString &label,
                      const QString &value, int &groups) const;

    InputLines &lines_;
    CsvReader csv_;
    QStringList header_;
    QStringList headerAsWritten_;
    QStringList row_;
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
    // The columns of the name's parts, the phones, the e-mails and the address groups.
    QSet<int> fieldColumns_;
    QList<int> nameColumns_; // every column of the name, whole or in parts
};
