// SPDX-License-Identifier: GPL-3.0-or-later
#include "Binding.h"

#include "BoundField.h"
#include "StoreError.h"
#include "TruthValue.h"

bool Binding::anyChanged() const
{
    for (const BoundField *field : fields_) {
        // Any value other than FalseValue counts as a change, not just TrueValue.
        if (field->DataChanged() != FalseValue)
            return true;
    }
    return false;
}

Binding::TypedTexts Binding::typedTexts() const
{
    TypedTexts typed;
    for (const BoundField *field : fields_) {
        const int index = AddressRecord::fieldIndex(field->DataField());
        // Boxes bound to no known field are skipped; when two boxes share a field, the later one
        // in fields_ wins.
        if (index >= 0 && field->DataChanged() != FalseValue)
            typed[index] = field->text();
    }
    return typed;
}

Binding::TypedTexts Binding::shownTexts() const
{
    TypedTexts shown;
    for (const BoundField *field : fields_) {
        const int index = AddressRecord::fieldIndex(field->DataField());
        if (index >= 0)
            shown[index] = field->text();
    }
    return shown;
}

void Binding::show(const AddressRecord &record)
{
    for (BoundField *field : fields_) {
        const int index = AddressRecord::fieldIndex(field->DataField());
        // A box bound to no known field is emptied rather than left with stale text.
        field->setText(index >= 0 ? record.fields[index] : QString());
        field->setDataChanged(FalseValue);
    }
}

void Binding::showBlank()
{
    // A default record has four empty fields, so every box is cleared and unmarked.
    show(AddressRecord{});
}

void Binding::raiseValidate(ValidateAction action, bool typingCanBeSaved)
{
    if (!handler_)
        return;
    short Action = static_cast<short>(action);
    // Asks the window to save only when a box is marked and the typing could be kept.
    short Save = typingCanBeSaved && anyChanged() ? TrueValue : FalseValue;
    handler_->Validate(Action, Save);
}

void Binding::reportSaveFailure(const StoreError &error, ValidateAction action)
{
    if (handler_)
        handler_->SaveFailed(error, action);
}

bool Binding::keepDeletedRecord(const StoreError &refusal)
{
    // With no window, the caller's error is thrown as it is, so the save fails without a question
    // being asked.
    if (!handler_)
        throw refusal;
    return handler_->KeepDeletedRecord();
}

bool Binding::keepOwnValues(const QList<FieldMerge::Conflict> &conflicts, const StoreError &refusal)
{
    if (!handler_)
        throw refusal;
    return handler_->KeepOwnValues(conflicts);
}
