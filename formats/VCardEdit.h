// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VCardProperty.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Changes to one card as a server holds it, made line by line so that everything else it holds
// (other phones, photos, notes, properties of other programs, their order) stays byte for byte.
// A field of the address book is the value of the property it was read from: that property is
// the one replaced, keeping its parameters (TYPE=CELL and the like).
class VCardEdit
{
public:
    // The fields as the address book numbers them: Nome, Indirizzo, Telefono, e-Mail.
    enum Field { Nome, Indirizzo, Telefono, Email };

    explicit VCardEdit(const QByteArray &card);

    // The property the field was read from, whose value read as `was`, now holds `now`; an
    // empty `now` removes it; a field that was empty gets a new property.
    void setField(Field field, const QString &was, const QString &now);
    // One more property for the field, beside the one it was read from: a second TEL, EMAIL or
    // ADR, or a NICKNAME for a second name (vCard has one FN).
    void addExtra(Field field, const QString &value);

    QByteArray text() const;

private:
    struct Line
    {
        QByteArray raw; // the physical lines as the card has them, line breaks included
        std::optional<VCardProperty> property;
    };

    // The value a property gives its field when the card is read.
    QString readValue(const VCardProperty &property) const;
    // The lines our own writer makes for a property of this field with this value.
    QList<QByteArray> made(Field field, const QString &value) const;
    // The line of a phone or an e-mail with its value now `now`.
    QByteArray edited(const VCardProperty &old, const QString &now) const;
    qsizetype endOfCard() const;
    // The lines given with the labels that belong to them, in order.
    QList<qsizetype> withLabels(const QList<qsizetype> &lines) const;

    QList<Line> lines_;
    int version_ = 3;
};
