// SPDX-License-Identifier: GPL-3.0-or-later
#include "BoundTextBox.h"

#include "../store/TruthValue.h"

#include <limits>

BoundTextBox::BoundTextBox(const QString &dataField, QWidget *parent)
    : QLineEdit(parent), dataField_(dataField)
{
    // No length limit of its own: a long field is shown and saved whole.
    setMaxLength(std::numeric_limits<int>::max());
    connect(this, &QLineEdit::textEdited, this, [this] { dataChanged_ = TrueValue; });
}

void BoundTextBox::setText(const QString &text)
{
    QLineEdit::setText(text);
    setCursorPosition(0);
}
