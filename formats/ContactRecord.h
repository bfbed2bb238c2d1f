// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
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
    std::array<int, Kinds> leftOut{};
    // On export: the card's stable identity; empty writes none.
    QString uid;
};
