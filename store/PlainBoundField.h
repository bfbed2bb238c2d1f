// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BoundField.h"
#include "TruthValue.h"

// A bound field without a widget, for driving the store with no screen.
class PlainBoundField : public BoundField
{
public:
    explicit PlainBoundField(QString field) : field_(std::move(field)) {}

    QString DataField() const override { return field_; }
    QString text() const override { return text_; }
    void setText(const QString &text) override { text_ = text; }
    short DataChanged() const override { return changed_; }
    void setDataChanged(short changed) override { changed_ = changed; }
    // What the user's typing does: new text and the changed mark.
    void type(const QString &text)
    {
        text_ = text;
        changed_ = TrueValue;
    }

private:
    QString field_;
    QString text_;
    short changed_ = FalseValue;
};
