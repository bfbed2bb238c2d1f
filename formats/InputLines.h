// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// A text file read one line at a time as raw bytes, so a reader holds no more than the record
// at hand. CR, LF and CRLF each end a line, whichever systems the file passed through. A UTF-8
// byte order mark at the very start is dropped.
class InputLines
{
public:
    explicit InputLines(QIODevice &device);

    // The next line with its line break as written; false at the end of the file.
    bool next(QByteArray &line);
    // The number of the line last returned, from 1.
    qint64 lineNumber() const { return lineNumber_; }
    qint64 bytesRead() const;
    qint64 totalBytes() const;

    // Bytes below 0x80 only: valid in every encoding read here.
    static bool isAscii(const QByteArray &bytes);
    static QByteArray withoutLineBreak(const QByteArray &line);
    // How many bytes of the line's end are its line break: 0, 1 or 2.
    static qsizetype lineBreakSize(QByteArrayView line);
    // The text of UTF-8 bytes; throws FormatError naming the line when they are not valid UTF-8.
    static QString strictUtf8(const QByteArray &bytes, qint64 line);
    // The same check without making the text.
    static void requireUtf8(const QByteArray &bytes, qint64 line);

private:
    // Reads more of the file into the buffer; false at its end.
    bool fill();

    QIODevice &device_;
    qint64 lineNumber_ = 0;
    // Bytes read from the device and not yet returned start at bufferStart_.
    QByteArray buffer_;
    qsizetype bufferStart_ = 0;
};
