// SPDX-License-Identifier: GPL-3.0-or-later
#include "JetFrames.h"

#include <QStringDecoder>
#include <QtEndian>
#include <array>

namespace {

// Builds the five-byte header in front of the payload: the kind byte, then the payload length as
// four bytes, big-endian. A count frame, for example, is 'C', then 00 00 00 08, then eight bytes,
// so thirteen bytes in all.
QByteArray frame(JetFrames::Kind kind, const QByteArray &payload)
{
    QByteArray bytes(JetFrames::HeaderSize, Qt::Uninitialized);
    bytes[0] = kind;
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data() + 1);
    return bytes + payload;
}

// Each field goes out as its UTF-8 byte length (four bytes, big-endian) followed by those bytes,
// so "è" becomes 00 00 00 02 C3 A8.
void appendField(QByteArray &payload, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    char length[4];
    qToBigEndian<quint32>(quint32(utf8.size()), length);
    payload.append(length, 4).append(utf8);
}

// Text that is not valid UTF-8 makes the whole stream Broken instead of being replaced, so no
// malformed field reaches a record.
QString decoded(const char *bytes, qsizetype size)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes, size));
    if (utf8.hasError())
        throw JetFrameParser::Broken{QStringLiteral("testo non valido")};
    return text;
}

} // namespace

QByteArray JetFrames::countFrame(qint64 rows)
{
    // The count is a signed 64-bit big-endian value, and the parser rejects a negative one.
    QByteArray payload(8, Qt::Uninitialized);
    qToBigEndian<qint64>(rows, payload.data());
    return frame(Count, payload);
}

QByteArray JetFrames::rowFrame(const ContactRecord &record)
{
    QByteArray payload;
    // The order Nome, Indirizzo, Telefono, e-Mail must match the order in which
    // JetFrameParser::next fills the fields.
    for (const QString *field : {&record.nome, &record.indirizzo, &record.telefono, &record.email})
        appendField(payload, *field);
    return frame(Row, payload);
}

QByteArray JetFrames::endFrame()
{
    return frame(End, {});
}

QByteArray JetFrames::failureFrame(const QString &reason)
{
    // The reason is cut to 2000 UTF-16 units, which keeps the frame far below MaxPayload.
    return frame(Failure, reason.left(2000).toUtf8());
}

void JetFrameParser::feed(const QByteArray &bytes)
{
    // Consumed bytes are dropped only once they reach half the buffer, so the front is not shifted
    // on every feed. With 100 bytes and position_ at 60, the first 60 go and 40 remain at position
    // 0.
    if (position_ > 0 && position_ >= buffer_.size() / 2) {
        buffer_.remove(0, position_);
        position_ = 0;
    }
    buffer_.append(bytes);
}

JetFrameParser::Event JetFrameParser::next(ContactRecord &record)
{
    {
        // Nothing is consumed until the whole header and then the whole payload are present.
        // NeedMore leaves position_ unchanged, so the same frame is retried after the next feed.
        const qsizetype available = buffer_.size() - position_;
        if (available < JetFrames::HeaderSize)
            return Event::NeedMore;
        const char *header = buffer_.constData() + position_;
        const char kind = header[0];
        const quint32 length = qFromBigEndian<quint32>(header + 1);
        // The limit is checked before waiting for the payload, so a corrupt header cannot make the
        // caller buffer up to 4 GiB.
        if (length > JetFrames::MaxPayload)
            throw Broken{QStringLiteral("blocco di %1 byte").arg(length)};
        if (ended_)
            throw Broken{QStringLiteral("dati dopo la fine")};
        if (available - JetFrames::HeaderSize < qsizetype(length))
            return Event::NeedMore;
        const char *payload = header + JetFrames::HeaderSize;
        // position_ moves past the frame before its kind is judged, so a frame that throws is
        // still consumed.
        position_ += JetFrames::HeaderSize + length;

        // A Failure frame is honoured anywhere, even before the count.
        if (kind == JetFrames::Failure)
            throw Refused{decoded(payload, length)};
        // The first frame must be a Count of exactly eight bytes; declared_ stays -1 until that
        // frame comes.
        if (declared_ < 0) {
            if (kind != JetFrames::Count || length != 8)
                throw Broken{QStringLiteral("manca il numero dei record")};
            declared_ = qFromBigEndian<qint64>(payload);
            if (declared_ < 0)
                throw Broken{QStringLiteral("numero dei record negativo")};
            return Event::Count;
        }
        // End must be empty and must come exactly when rows_ equals the declared count: with 3
        // declared and 2 read, it throws.
        if (kind == JetFrames::End) {
            if (length != 0 || rows_ != declared_)
                throw Broken{QStringLiteral("letti %1 record dei %2 della tabella Rubrica")
                                 .arg(rows_)
                                 .arg(declared_)};
            ended_ = true;
            return Event::End;
        }
        if (kind != JetFrames::Row)
            throw Broken{QStringLiteral("blocco di tipo sconosciuto")};
        if (rows_ >= declared_)
            throw Broken{QStringLiteral("più record dei %1 della tabella Rubrica").arg(declared_)};
        std::array<QString *, 4> fields = {&record.nome, &record.indirizzo, &record.telefono,
                                           &record.email};
        // used never exceeds length, so the checks subtract from length instead of adding to used,
        // and cannot overflow quint32.
        quint32 used = 0;
        for (QString *field : fields) {
            if (length - used < 4)
                throw Broken{QStringLiteral("record incompleto")};
            const quint32 size = qFromBigEndian<quint32>(payload + used);
            used += 4;
            if (size > length - used)
                throw Broken{QStringLiteral("campo oltre la fine del record")};
            *field = decoded(payload + used, size);
            used += size;
        }
        // Bytes left over after the fourth field break the stream, so every row carries exactly
        // four fields.
        if (used != length)
            throw Broken{QStringLiteral("dati in più nel record")};
        ++rows_;
        record.number = rows_;
        record.line = rows_;
        return Event::Row;
    }
}
