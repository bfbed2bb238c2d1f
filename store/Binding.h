// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"
#include "ValidateHandler.h"

#include <QList>
#include <optional>

class BoundField;

// The bound boxes of the data control and the window that answers its Validate notification.
class Binding
{
public:
    using TypedTexts = std::array<std::optional<QString>, AddressRecord::FieldCount>;

    void addField(BoundField *field) { fields_.append(field); }
    void setValidateHandler(ValidateHandler *handler) { handler_ = handler; }

    bool anyChanged() const;
    // The text of every marked box by field; unmarked fields stay empty (nullopt).
    TypedTexts typedTexts() const;
    // The text of every box, marked or not: the record as the user sees it.
    TypedTexts shownTexts() const;
    // Fills the boxes from a record and clears their marks.
    void show(const AddressRecord &record);
    void showBlank();

    // Save is -1 when a box was typed into, unless the typing cannot be saved anyway (the
    // record is being deleted): then the window is not asked to keep it.
    void raiseValidate(ValidateAction action, bool typingCanBeSaved = true);
    void reportSaveFailure(const StoreError &error, ValidateAction action);
    // The questions about a record another copy changed or deleted meanwhile (ValidateHandler);
    // with no window to ask, the save is refused with the error given.
    bool keepDeletedRecord(const StoreError &refusal);
    bool keepOwnValues(const QList<FieldMerge::Conflict> &conflicts, const StoreError &refusal);

private:
    QList<BoundField *> fields_;
    ValidateHandler *handler_ = nullptr;
};
