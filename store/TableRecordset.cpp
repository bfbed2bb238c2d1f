#include "TableRecordset.h"

#include "Binding.h"
#include "Database.h"
#include "RecordWriter.h"
#include "StoreError.h"
#include "TruthValue.h"

TableRecordset::TableRecordset(Database &database, Binding &binding, const BookLayout &layout)
    : binding_(binding), walk_(database.handle(), layout.order()),
      writer_(database.handle(), walk_, layout.hasKeyColumn())
{
}

void TableRecordset::standOn(std::optional<AddressRecord> record)
{
    current_ = std::move(record);
    deletedPlace_.reset();
    if (current_)
        binding_.show(*current_);
    else
        binding_.showBlank();
}

void TableRecordset::standOnFirst()
{
    mode_ = EditMode::None;
    standOn(walk_.first());
}

void TableRecordset::showCurrent()
{
    if (current_) {
        auto stored = walk_.byRowid(current_->rowid);
        // Another copy may have deleted it meanwhile; then the first record stands in.
        standOn(stored ? std::move(stored) : walk_.first());
    } else if (deletedPlace_) {
        binding_.showBlank();
    } else {
        standOn(walk_.first());
    }
}

TableRecordset::Leave TableRecordset::leaveRecord(ValidateAction action)
{
    binding_.raiseValidate(action);
    if (binding_.anyChanged()) {
        try {
            // The user chose to see the version another copy saved: it stays shown.
            if (!writePending())
                return Leave::OtherVersionShown;
        } catch (const StoreError &error) {
            // Typing the user chose to keep is never dropped: it stays pending and the request
            // that raised Validate is not carried out.
            binding_.reportSaveFailure(error, action);
            return Leave::Refused;
        }
    }
    mode_ = EditMode::None;
    return Leave::Left;
}

void TableRecordset::leaveOrStop(ValidateAction action)
{
    if (leaveRecord(action) != Leave::Left)
        throw StoreError::fromNumber(StoreError::ActionCancelled);
}

bool TableRecordset::leaveForRefresh()
{
    switch (leaveRecord(ValidateAction::Refresh)) {
    case Leave::Left:
        return true;
    case Leave::Refused:
        return false;
    case Leave::OtherVersionShown:
        break;
    }
    throw StoreError::fromNumber(StoreError::ActionCancelled);
}

bool TableRecordset::writePending()
{
    Binding::TypedTexts typed = binding_.typedTexts();
    // Typing into the boxes of an empty table makes a new record, so nothing typed is lost.
    bool adding = mode_ == EditMode::Adding || !current_;
    for (;;) {
        RecordWriter::checkName(typed, adding);
        std::optional<AddressRecord> storedNow;
        if (auto written = writer_.write(typed, adding ? std::nullopt : current_, storedNow)) {
            current_ = std::move(written);
            deletedPlace_.reset();
            mode_ = EditMode::None;
            return true;
        }

        // Another copy changed or deleted the record since it was shown here: nothing has been
        // written, and the user chooses whose version stays.
        const bool deleted = !storedNow;
        const StoreError refusal =
            StoreError::fromNumber(deleted ? StoreError::RecordDeleted : StoreError::WriteConflict);
        if (binding_.keepOwnVersion(deleted, refusal)) {
            // The record as the user sees it goes over the other version, or back in as new.
            typed = binding_.shownTexts();
            if (deleted)
                adding = true;
            else
                current_ = std::move(storedNow);
            continue;
        }
        mode_ = EditMode::None;
        if (deleted)
            showCurrent();
        else
            standOn(std::move(storedNow));
        return false;
    }
}

void TableRecordset::move(ValidateAction action, Direction direction)
{
    leaveOrStop(action);
    const std::optional<AddressRecord> &from = current_ ? current_ : deletedPlace_;
    std::optional<AddressRecord> target;
    switch (direction) {
    case Direction::First:
        target = walk_.first();
        break;
    case Direction::Last:
        target = walk_.last();
        break;
    case Direction::Previous:
        // Running off the front stands on the first record.
        if (from)
            target = walk_.before(*from);
        if (!target)
            target = walk_.first();
        break;
    case Direction::Next:
        // Running off the end stands on the last record.
        if (from)
            target = walk_.after(*from);
        if (!target)
            target = from ? walk_.last() : walk_.first();
        break;
    }
    standOn(std::move(target));
}

void TableRecordset::MoveFirst()
{
    move(ValidateAction::MoveFirst, Direction::First);
}

void TableRecordset::MovePrevious()
{
    move(ValidateAction::MovePrevious, Direction::Previous);
}

void TableRecordset::MoveNext()
{
    move(ValidateAction::MoveNext, Direction::Next);
}

void TableRecordset::MoveLast()
{
    move(ValidateAction::MoveLast, Direction::Last);
}

void TableRecordset::setIndex(const QString &index)
{
    if (index.compare(QLatin1String("Nome"), Qt::CaseInsensitive) != 0)
        throw StoreError::fromNumber(StoreError::NotAnIndex);
    index_ = index;
}

void TableRecordset::Seek(const QString &comparison, const QString &key)
{
    if (index_.isEmpty())
        throw StoreError::fromNumber(StoreError::NoCurrentIndex);
    if (comparison != QLatin1String("="))
        throw StoreError::fromNumber(StoreError::NotSupported);
    noMatch_ = TrueValue;
    leaveOrStop(ValidateAction::Find);
    std::optional<AddressRecord> found = walk_.seek(key);
    if (found) {
        noMatch_ = FalseValue;
        standOn(std::move(found));
    } else if (current_) {
        // A miss stays where it was: the record in hand is shown again, typing that Validate
        // dropped included, with no second read of the file.
        binding_.show(*current_);
    } else {
        showCurrent();
    }
}

void TableRecordset::AddNew()
{
    leaveOrStop(ValidateAction::AddNew);
    mode_ = EditMode::Adding;
    binding_.showBlank();
}

void TableRecordset::Edit()
{
    // A pending new record stays pending, and with no current record there is nothing to open.
    if (mode_ == EditMode::Adding || !current_)
        return;
    mode_ = EditMode::Editing;
}

void TableRecordset::Update(int /*type*/, bool /*force*/)
{
    // Nothing typed and no new record: there is nothing to write.
    if (mode_ != EditMode::Adding && !binding_.anyChanged()) {
        mode_ = EditMode::None;
        return;
    }
    writePending();
    standOn(current_);
}

void TableRecordset::CancelUpdate(int /*type*/)
{
    // Drops what is pending and any typing, showing the stored record again.
    if (mode_ == EditMode::None && !binding_.anyChanged())
        return;
    mode_ = EditMode::None;
    showCurrent();
}

void TableRecordset::Delete()
{
    const bool wasAdding = mode_ == EditMode::Adding;
    if (!current_ && !wasAdding && !binding_.anyChanged())
        return;
    binding_.raiseValidate(ValidateAction::Delete);
    // What is deleted is not written first: typed changes to the record go with it, and an
    // unsaved new record, or typing with no stored record under it, is itself what the user
    // deletes: it is dropped, nothing is written, and the stored record it hid stays.
    mode_ = EditMode::None;
    if (wasAdding || !current_) {
        showCurrent();
        return;
    }
    writer_.remove(current_->rowid);
    deletedPlace_ = std::move(current_);
    current_.reset();
    binding_.showBlank();
}
