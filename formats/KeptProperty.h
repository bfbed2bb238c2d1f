// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// One vCard property a contact brought, kept with its record beside the four fields: its
// content line, unfolded, in the syntax of vCard 3.0 or 4.0, as the UTF-8 bytes it is read,
// stored and written as. Where the line gave one of the four
// fields its text, it says which and what text, so a later change of the field rewrites that
// line and leaves the others as they came.
struct KeptProperty
{
    enum Field : int {
        DetailOnly = 0, // written back as it came
        Nome = 1,       // gave the field of this number (1 Nome ... 4 e-Mail) its text
        Indirizzo = 2,
        Telefono = 3,
        EMail = 4,
        FollowsNome = 5, // belongs to the name as it came (the structured name): kept only
                         // while Nome is unchanged
    };

    int field = DetailOnly;
    // For the fields: the field's text as this line gave it.
    QString fieldText;
    QByteArray line; // UTF-8
    int version = 3; // 3 or 4
};
