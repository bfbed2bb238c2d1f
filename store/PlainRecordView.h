// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DataControl.h"
#include "PlainBoundField.h"

#include <QStringList>
#include <array>

// The data control with four plain fields where the window has its text boxes: the store driven
// with no screen, by tests, the benchmark and helper programs.
class PlainRecordView
{
public:
    // Points the data control at the file; open() is the caller's, once it is set up.
    explicit PlainRecordView(const QString &path);

    std::array<PlainBoundField *, AddressRecord::FieldCount> fields()
    {
        return {&nome, &indirizzo, &telefono, &email};
    }
    // What the four fields show, Nome first.
    QStringList shown() const;

    PlainBoundField nome{QStringLiteral("Nome")};
    PlainBoundField indirizzo{QStringLiteral("Indirizzo")};
    PlainBoundField telefono{QStringLiteral("Telefono")};
    PlainBoundField email{QStringLiteral("e-Mail")};
    DataControl data;
};
