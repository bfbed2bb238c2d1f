// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../store/BoundField.h"

#include <QLineEdit>

// A single-line text box bound to one field of the data control. Typing sets its changed mark;
// the store's filling does not.
class BoundTextBox : public QLineEdit, public BoundField
{
    Q_OBJECT
public:
    BoundTextBox(const QString &dataField, QWidget *parent);

    QString DataField() const override { return dataField_; }
    QString text() const override { return QLineEdit::text(); }
    // A long field is shown from its beginning, as it reads.
    void setText(const QString &text) override;
    short DataChanged() const override { return dataChanged_; }
    void setDataChanged(short changed) override { dataChanged_ = changed; }

private:
    QString dataField_;
    short dataChanged_ = 0;
};
