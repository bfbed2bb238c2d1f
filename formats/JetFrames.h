// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactRecord.h"

#include <QByteArray>
#include <QString>

// The rows of a Jet file as the reader process hands them to the program: a stream of frames,
// each one byte naming its kind, four bytes (big-endian) giving its length, then that many
// bytes. First the rows the table declares, then one frame per row (its four fields, each with
// its own length, in UTF-8), then the end; or, at any point, the reader's own Italian account
// of why the file cannot be read.
namespace JetFrames {

enum Kind : char {
    Count = 'C',   // 8 bytes: the rows the table declares
    Row = 'R',     // Nome, Indirizzo, Telefono, e-Mail
    End = 'E',     // nothing: every row has been sent
    Failure = 'X', // the reason, in UTF-8
};

// Past this a frame is taken for a broken stream rather than an address book's row.
constexpr quint32 MaxPayload = 64u << 20;
constexpr int HeaderSize = 5;

QByteArray countFrame(qint64 rows);
QByteArray rowFrame(const ContactRecord &record);
QByteArray endFrame();
QByteArray failureFrame(const QString &reason);

} // namespace JetFrames

// Reads the frames back, trusting nothing: a kind out of place, a length past the limit or
// past the row, text that is not UTF-8, more rows than declared, or an end before them all
// each make the stream broken.
class JetFrameParser
{
public:
    // The stream is not what a sound reader sends.
    struct Broken
    {
        QString detail;
    };
    // The reader could not read the file and said why.
    struct Refused
    {
        QString reason;
    };

    enum class Event { NeedMore, Count, Row, End };

    void feed(const QByteArray &bytes);
    // The next frame from what has been fed (the count, a row, the end); NeedMore when a frame
    // is incomplete.
    // Throws Broken or Refused.
    Event next(ContactRecord &record);

    // Known once the first frame has come; -1 before.
    qint64 declaredRows() const { return declared_; }
    qint64 rowsRead() const { return rows_; }

private:
    QByteArray buffer_;
    qsizetype position_ = 0;
    qint64 declared_ = -1;
    qint64 rows_ = 0;
    bool ended_ = false;
};
