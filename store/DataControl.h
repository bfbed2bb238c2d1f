// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Binding.h"
#include "BookLayout.h"

#include <QString>
#include <memory>

class BoundField;
class Database;
class TableRecordset;
class ValidateHandler;

// The data control: it opens the address book named by DatabaseName, keeps the table-type record
// set over RecordSource and binds the text boxes to the current record.
class DataControl
{
public:
    DataControl();
    ~DataControl();

    QString DatabaseName() const { return databaseName_; }
    void setDatabaseName(const QString &path) { databaseName_ = path; }
    QString RecordSource() const { return QStringLiteral("Rubrica"); }

    void bind(BoundField *field) { binding_.addField(field); }
    void setValidateHandler(ValidateHandler *handler) { binding_.setValidateHandler(handler); }

    // Called while opening or reloading brings a book of an earlier layout up to date, which
    // then runs on a worker (BookLayout::bringUpToDate).
    void setProgressHandler(BookLayout::Progress progress) { progress_ = std::move(progress); }

    // Opens DatabaseName and stands on the first record; raises no Validate.
    void open();
    // Why names are not in the usual order in this book (one that could not be brought up to
    // date); empty when they are.
    const QString &layoutNotice() const { return layoutNotice_; }
    bool isOpen() const { return recordset_ != nullptr; }
    // Reloads the table from the file and stands on its first record. Raises 444 when a record
    // the user kept could not be saved; the record set in use stays when the file cannot be
    // opened again.
    void Refresh();
    // The record set of the moment; a Refresh replaces it, so callers never keep it.
    TableRecordset &Recordset();
    // Raises Validate and lets go of the file. False when the kept typing could not be saved.
    bool close();

private:
    QString databaseName_;
    BookLayout::Progress progress_;
    QString layoutNotice_;
    Binding binding_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<TableRecordset> recordset_;
};
