// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "KeptProperty.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

// One address book entry on its way between a file and table Rubrica, with the place it began
// in the file it came from, so the import report can point at it.
struct ContactRecord
{
    // What a file may hold that the four fields have no room for, counted so the import can say
    // what it left out.
    enum LeftOut { ExtraPhones, ExtraEmails, ExtraAddresses, Notes, Companies, Others, Kinds };

    QString nome;
    QString indirizzo;
    QString telefono;
    QString email;

    qint64 number = 0; // 1 for the first record of the file
    qint64 line = 0;   // the line of the file it starts on

    // Why the record cannot be taken as it stands; empty when it can.
    QString problem;
    // What the reader noticed and passed over in the record (a broken line, an unknown version).
    QStringList notes;
    std::array<int, Kinds> leftOut{};
    // The record's stable identity: a card's UID on import (kept when the book has no record
    // with it), the record's own on export; empty writes none.
    QString uid;
    // Everything else the contact holds, kept with the record (read from a card, written back
    // on export); empty for formats that keep nothing beside the four fields.
    QList<KeptProperty> kept;
    // Where each of the four fields came from, for the import report, when no kept property
    // says it: the columns of a CSV file.
    std::array<QString, 4> fieldFrom;
};
