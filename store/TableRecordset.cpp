#include "TableRecordset.h"

#include "Binding.h"
#include "Database.h"
#include "StoreError.h"
#include "Transaction.h"
#include "TruthValue.h"

#include <sqlite3.h>

#define COLUMNS "SELECT rowid, Nome, Indirizzo, Telefono, \"e-Mail\" FROM Rubrica "
// Walk order: Nome without letter case (the column's collation), ties in the order the
// records were added (rowid). Rows whose Nome is NULL, possible only in a foreign file, are
// left out of the walk rather than stopping it.
#define FORWARD " ORDER BY Nome, rowid LIMIT 1"
#define BACKWARD " ORDER BY Nome DESC, rowid DESC LIMIT 1"

TableRecordset::TableRecordset(Database &database, Binding &binding)
    : database_(database), binding_(binding),
      first_(database.handle(), COLUMNS "WHERE Nome IS NOT NULL" FORWARD),
      last_(database.handle(), COLUMNS "WHERE Nome IS NOT NULL" BACKWARD),
      sameNameAfter_(database.handle(), COLUMNS "WHERE Nome = ?1 AND rowid > ?2" FORWARD),
      nameAfter_(database.handle(), COLUMNS "WHERE Nome > ?1" FORWARD),
      sameNameBefore_(database.handle(), COLUMNS "WHERE Nome = ?1 AND rowid < ?2" BACKWARD),
      nameBefore_(database.handle(), COLUMNS "WHERE Nome < ?1" BACKWARD),
      // Seek matches the whole name without letter case and stands on the first of equal names.
      seek_(database.handle(), COLUMNS "WHERE Nome = ?1" FORWARD),
      byRowid_(database.handle(), COLUMNS "WHERE rowid = ?1"),
      insert_(
          database.handle(),
          "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\") VALUES (?1, ?2, ?3, ?4)"),
      // Only typed fields are written: the others are left unbound.
      update_(database.handle(),
              "UPDATE Rubrica SET Nome = coalesce(?1, Nome), Indirizzo = coalesce(?2, Indirizzo), "
              "Telefono = coalesce(?3, Telefono), \"e-Mail\" = coalesce(?4, \"e-Mail\") "
              "WHERE rowid = ?5"),
      delete_(database.handle(), "DELETE FROM Rubrica WHERE rowid = ?1")
{
}

std::optional<AddressRecord> TableRecordset::fetch(Statement &statement)
{
    std::optional<AddressRecord> record;
    if (statement.step()) {
        record.emplace();
        record->rowid = statement.integer(0);
        record->nomeKey = statement.value(1);
        for (int i = 0; i < AddressRecord::FieldCount; ++i)
            record->fields[i] = statement.text(i + 1);
    }
    statement.restart();
    return record;
}

// A step is two index seeks, so a long run of equal names costs no more than any other step:
// the nearest record of the same name in the step's direction, else the nearest of another name.
std::optional<AddressRecord> TableRecordset::fetchStep(LazyStatement &sameName,
                                                       LazyStatement &otherName,
                                                       const AddressRecord &from)
{
    sameName->restart().bind(1, from.nomeKey.get()).bind(2, from.rowid);
    if (std::optional<AddressRecord> record = fetch(*sameName))
        return record;
    otherName->restart().bind(1, from.nomeKey.get());
    return fetch(*otherName);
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
    standOn(fetch(first_->restart()));
}

void TableRecordset::showCurrent()
{
    if (current_) {
        byRowid_->restart().bind(1, current_->rowid);
        auto stored = fetch(*byRowid_);
        // Another copy may have deleted it meanwhile; then the first record stands in.
        standOn(stored ? std::move(stored) : fetch(first_->restart()));
    } else if (deletedPlace_) {
        binding_.showBlank();
    } else {
        standOn(fetch(first_->restart()));
    }
}

bool TableRecordset::leaveRecord(ValidateAction action)
{
    binding_.raiseValidate(action);
    if (binding_.anyChanged()) {
        try {
            writePending();
        } catch (const StoreError &error) {
            // Typing the user chose to keep is never dropped: it stays pending and the request
            // that raised Validate is not carried out.
            binding_.reportSaveFailure(error, action);
            return false;
        }
    }
    mode_ = EditMode::None;
    return true;
}

void TableRecordset::leaveOrStop(ValidateAction action)
{
    if (!leaveRecord(action))
        throw StoreError::fromNumber(StoreError::ActionCancelled);
}

void TableRecordset::writePending()
{
    Binding::TypedTexts typed = binding_.typedTexts();
    // Typing into the boxes of an empty table makes a new record, so nothing typed is lost.
    bool adding = mode_ == EditMode::Adding || !current_;
    for (;;) {
        const bool nameMissing =
            adding ? typed[0].value_or(QString()).isEmpty() : typed[0] && typed[0]->isEmpty();
        if (nameMissing)
            throw StoreError::fromNumber(StoreError::RequiredName);
        std::optional<AddressRecord> storedNow;
        if (write(typed, adding, storedNow))
            return;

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
        return;
    }
}

bool TableRecordset::write(const Binding::TypedTexts &typed, bool adding,
                           std::optional<AddressRecord> &storedNow)
{
    sqlite3 *db = database_.handle();
    Transaction transaction(db);
    qint64 rowid = 0;
    if (!adding) {
        // The save goes through only over the version this window last read.
        byRowid_->restart().bind(1, current_->rowid);
        storedNow = fetch(*byRowid_);
        if (!storedNow || storedNow->fields != current_->fields)
            return false;
    }
    if (adding) {
        insert_->restart();
        for (int i = 0; i < AddressRecord::FieldCount; ++i)
            insert_->bind(i + 1, typed[i].value_or(QString()));
        insert_->run();
        rowid = sqlite3_last_insert_rowid(db);
    } else {
        // An unbound parameter stays NULL and keeps the stored value.
        update_->restart();
        for (int i = 0; i < AddressRecord::FieldCount; ++i) {
            if (typed[i])
                update_->bind(i + 1, *typed[i]);
        }
        update_->bind(5, current_->rowid).run();
        rowid = current_->rowid;
    }
    // Read back inside the transaction: once it commits, the store stands on what was written.
    byRowid_->restart().bind(1, rowid);
    std::optional<AddressRecord> written = fetch(*byRowid_);
    transaction.commit();
    current_ = std::move(written);
    deletedPlace_.reset();
    mode_ = EditMode::None;
    return true;
}

void TableRecordset::move(ValidateAction action, Direction direction)
{
    leaveOrStop(action);
    const std::optional<AddressRecord> &from = current_ ? current_ : deletedPlace_;
    std::optional<AddressRecord> target;
    switch (direction) {
    case Direction::First:
        target = fetch(first_->restart());
        break;
    case Direction::Last:
        target = fetch(last_->restart());
        break;
    case Direction::Previous:
        // Running off the front stands on the first record.
        if (from)
            target = fetchStep(sameNameBefore_, nameBefore_, *from);
        if (!target)
            target = fetch(first_->restart());
        break;
    case Direction::Next:
        // Running off the end stands on the last record.
        if (from)
            target = fetchStep(sameNameAfter_, nameAfter_, *from);
        if (!target)
            target = fetch((from ? *last_ : *first_).restart());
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
    seek_->restart().bind(1, key);
    std::optional<AddressRecord> found = fetch(*seek_);
    if (found) {
        noMatch_ = FalseValue;
        standOn(std::move(found));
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
    Transaction transaction(database_.handle());
    delete_->restart().bind(1, current_->rowid).run();
    transaction.commit();
    deletedPlace_ = std::move(current_);
    current_.reset();
    binding_.showBlank();
}
