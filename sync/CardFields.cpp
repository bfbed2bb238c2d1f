// SPDX-License-Identifier: GPL-3.0-or-later
#include "CardFields.h"

#include "../formats/FormatError.h"
#include "../formats/InputLines.h"
#include "../formats/VCardReader.h"
#include "../formats/VCardWriter.h"

#include <QBuffer>
#include <QCryptographicHash>

// Each of the four values is rewritten on its own: CRLF pairs go first, so "\r\n" becomes one LF
// and not two, then any lone CR becomes LF, then trimmed() drops whitespace at both ends. For
// example " a\r\nb\r" becomes " a\nb\n" and then "a\nb".
CardFields CardFields::normalised() const
{
    CardFields fields;
    for (size_t i = 0; i < values.size(); ++i) {
        QString text = values[i];
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        fields.values[i] = text.trimmed();
    }
    return fields;
}

// The result is 64 hex characters of SHA-256 over the normalised values, taken in index order. For
// example ("ab", "", "", "") hashes the bytes "2:ab0:0:0:".
QByteArray CardFields::digest() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &value : normalised().values) {
        const QByteArray bytes = value.toUtf8();
        // Length first, so no two lists of fields give the same bytes.
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    }
    return hash.result().toHex();
}

std::optional<CardFields> CardFields::fromCard(const QByteArray &card, QString *uid,
                                               QString *problem, QList<KeptProperty> *kept)
{
    // QBuffer needs a non-const QByteArray, so the card is read from a copy.
    QByteArray copy = card;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    InputLines lines(buffer);
    VCardReader reader(lines);
    ContactRecord record;
    try {
        // Only the first record is read; anything after it is ignored. Each out-pointer may be
        // null, and uid and kept are set only on success.
        if (!reader.next(record)) {
            if (problem)
                *problem = QStringLiteral("non è una scheda vCard.");
            return std::nullopt;
        }
    } catch (const FormatError &error) {
        if (problem)
            *problem = error.message();
        return std::nullopt;
    }
    if (uid)
        *uid = record.uid;
    if (kept)
        *kept = std::move(record.kept);
    CardFields fields;
    // The index order here (name, address, phone, e-mail) must match the one newCard reads back.
    fields.values = {record.nome, record.indirizzo, record.telefono, record.email};
    return fields;
}

QByteArray CardFields::newCard(const CardFields &fields, const QString &uid,
                               const QList<KeptProperty> &kept)
{
    ContactRecord record;
    record.nome = fields.values[0];
    record.indirizzo = fields.values[1];
    record.telefono = fields.values[2];
    record.email = fields.values[3];
    record.uid = uid;
    record.kept = kept;
    QByteArray card;
    QBuffer buffer(&card);
    buffer.open(QIODevice::WriteOnly);
    // 3.0, which every CardDAV server and phone takes.
    VCardWriter(buffer, 3).write(record);
    return card;
}
