// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"
#include "Binding.h"
#include "NameWalk.h"
#include "RecordWriter.h"
#include "ValidateHandler.h"

#include <QString>
#include <optional>

class BookLayout;
class Database;

// The table-type record set over Rubrica. It holds one record, the current one, moves by keyset
// steps of the name walk (the next key after the current one) and writes through the record
// writer, so no request reads more than a row and each costs a B-tree lookup, whatever the
// table's size.
class TableRecordset
{
public:
    enum class EditMode { None, Editing, Adding };

    TableRecordset(Database &database, Binding &binding, const BookLayout &layout);

    // Stands on the first record without raising Validate, as the store does when it opens.
    void standOnFirst();

    QString Index() const { return index_; }
    void setIndex(const QString &index);
    void Seek(const QString &comparison, const QString &key);
    short NoMatch() const { return noMatch_; }

    void MoveFirst();
    void MovePrevious();
    void MoveNext();
    void MoveLast();

    void AddNew();
    void Edit();
    void Update(int type = 1, bool force = false);
    void CancelUpdate(int type = 1);
    void Delete();

    EditMode editMode() const { return mode_; }
    // The walk by name, for lookups that show nothing (suggestions while typing a name).
    NameWalk &walk() { return walk_; }
    bool hasCurrentRecord() const { return current_.has_value(); }

    // Raises Validate and writes what the user kept, as before a reload or a close. False when
    // that save failed: it has been reported and the typing is still pending.
    // A Refresh stopped because the user chose to see another copy's version ends quietly
    // (ActionCancelled).
    bool leaveForRefresh();
    bool leaveForClose() { return leaveRecord(ValidateAction::Unload) == Leave::Left; }
    // Shows the current record again, or blank boxes when there is none.
    void showCurrent();

private:
    enum class Leave { Left, Refused, OtherVersionShown };
    // Raises Validate and writes the kept typing. Refused: that save failed and was reported.
    // OtherVersionShown: another copy had changed or deleted the record and the user chose its
    // version over some typing, so the request stops there with that record shown.
    Leave leaveRecord(ValidateAction action);
    // The same for a request that goes on only once the record is left: a failed save stops it
    // with ActionCancelled, which the window ends quietly, the failure having been reported.
    void leaveOrStop(ValidateAction action);
    // Writes the kept typing, merged with what another copy saved meanwhile; asks the user only
    // about fields both changed to different texts, or when the other copy deleted the record.
    // False when the user chose the other version over some of the typing, which is dropped:
    // the record as the file now holds it (or the current record) is shown.
    bool writePending();
    void standOn(std::optional<AddressRecord> record);
    enum class Direction { First, Previous, Next, Last };
    void move(ValidateAction action, Direction direction);

    Binding &binding_;
    NameWalk walk_;
    RecordWriter writer_;

    // The record the store stands on. While a new record is being added it stays the record
    // the user left, where CancelUpdate returns.
    std::optional<AddressRecord> current_;
    // Where a deleted record stood, so that the next move starts from its place.
    std::optional<AddressRecord> deletedPlace_;
    EditMode mode_ = EditMode::None;
    QString index_;
    short noMatch_ = 0;
};
