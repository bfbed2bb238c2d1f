// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../formats/KeptProperty.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

// The four fields of a record (Nome, Indirizzo, Telefono, e-Mail) as the sync compares them, and
// the way between them and a card.
struct CardFields
{
    std::array<QString, 4> values;

    bool operator==(const CardFields &) const = default;

    // A digest of the fields as compared: line breaks as LF, spaces at either end dropped, so a
    // card that only wrote them differently is no change.
    QByteArray digest() const;
    CardFields normalised() const;

    // What the address book reads from a card: nothing when it is no vCard (problem then says
    // why, in Italian); the card's UID in uid, and in kept what the book keeps beside the fields.
    static std::optional<CardFields> fromCard(const QByteArray &card, QString *uid,
                                              QString *problem,
                                              QList<KeptProperty> *kept = nullptr);
    // A new card for a record that has none on the server yet: the card the vCard export writes
    // of it, its kept details merged with the fields.
    static QByteArray newCard(const CardFields &fields, const QString &uid,
                              const QList<KeptProperty> &kept);
};
