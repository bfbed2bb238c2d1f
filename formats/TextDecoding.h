// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Decoding of the value encodings older vCards use.
namespace TextDecoding {

// QUOTED-PRINTABLE bytes ("=C3=A8") back to raw bytes; soft line breaks are already joined.
QByteArray quotedPrintable(const QByteArray &encoded);

// Bytes in the named character set (empty means UTF-8) as text. UTF-8, ISO-8859-1 and
// Windows-1252 are built in; other names go to Qt's converters. Throws FormatError naming the
// line for bytes that are not valid in the set or for an unknown set.
QString fromCharset(const QByteArray &bytes, const QByteArray &charset, qint64 line);

} // namespace TextDecoding
