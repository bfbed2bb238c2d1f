// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataControl.h"

#include "BookLayout.h"
#include "Database.h"
#include "StoreError.h"
#include "TableRecordset.h"

DataControl::DataControl() = default;

// The record set, declared after the database, goes first with its statements.
DataControl::~DataControl() = default;

void DataControl::open()
{
    auto database = std::make_unique<Database>(databaseName_);
    // The window is for changing the book: one it may not write is refused as it opens, with
    // what is in the way, rather than at the first save.
    database->verifyWritable();
    BookLayout layout(*database);
    layout.bringUpToDate(progress_);
    layoutNotice_ = layout.notice();
    auto recordset = std::make_unique<TableRecordset>(*database, binding_, layout);
    recordset->standOnFirst();
    recordset_.reset();
    database_ = std::move(database);
    recordset_ = std::move(recordset);
}

void DataControl::Refresh()
{
    if (recordset_ && !recordset_->leaveForRefresh())
        throw StoreError::fromNumber(StoreError::MethodNotApplicable);
    try {
        open();
    } catch (const StoreError &) {
        if (recordset_)
            recordset_->showCurrent();
        throw;
    }
}

TableRecordset &DataControl::Recordset()
{
    if (!recordset_)
        throw StoreError::fromNumber(StoreError::MethodNotApplicable,
                                     QStringLiteral("L'agenda non è aperta."));
    return *recordset_;
}

bool DataControl::close()
{
    if (recordset_ && !recordset_->leaveForClose())
        return false;
    recordset_.reset();
    database_.reset();
    return true;
}
