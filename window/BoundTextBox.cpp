#include "BoundTextBox.h"

#include "../store/TruthValue.h"

BoundTextBox::BoundTextBox(const QString &dataField, QWidget *parent)
    : QLineEdit(parent), dataField_(dataField)
{
    connect(this, &QLineEdit::textEdited, this, [this] { dataChanged_ = TrueValue; });
}
