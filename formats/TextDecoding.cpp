// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextDecoding.h"

#include "FormatError.h"
#include "InputLines.h"

#include <QStringDecoder>
#include <array>

namespace {

// Returns the digit's value for 0-9, A-F or a-f, and -1 for any other byte. The caller uses -1 to
// leave an escape that is not valid as literal text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Windows-1252 differs from ISO-8859-1 only in 0x80-0x9F; the five bytes it leaves undefined
// keep their ISO-8859-1 meaning.
constexpr std::array<char16_t, 32> Windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte becomes one UTF-16 unit. Bytes 0x80-0x9F are looked up at b - 0x80 (0x85 reads entry
// 5), and every other byte keeps its Latin-1 code point.
QString fromWindows1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        text += (b >= 0x80 && b <= 0x9F) ? QChar(Windows1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

} // namespace

QByteArray TextDecoding::quotedPrintable(const QByteArray &encoded)
{
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        // "=" followed by two hex digits becomes one byte: "=C3" gives 0xC3, and i skips both
        // digits. Any other "=" stays as it is, except a lone "=" at the very end, which is
        // dropped.
        if (c == '=' && i + 2 < encoded.size() && hexValue(encoded.at(i + 1)) >= 0 &&
            hexValue(encoded.at(i + 2)) >= 0) {
            bytes += char(hexValue(encoded.at(i + 1)) * 16 + hexValue(encoded.at(i + 2)));
            i += 2;
        } else if (c == '=' && i + 1 == encoded.size()) {
            // A soft line break on the last line: nothing follows.
        } else {
            bytes += c;
        }
    }
    return bytes;
}

QString TextDecoding::fromCharset(const QByteArray &bytes, const QByteArray &charset, qint64 line)
{
    // The name is trimmed and uppercased, so " utf-8 " matches UTF-8; an empty name also means
    // UTF-8.
    const QByteArray name = charset.trimmed().toUpper();
    if (name.isEmpty() || name == "UTF-8" || name == "UTF8")
        return InputLines::strictUtf8(bytes, line);
    if (name == "ISO-8859-1" || name == "ISO8859-1" || name == "LATIN1" || name == "US-ASCII")
        return QString::fromLatin1(bytes);
    if (name == "WINDOWS-1252" || name == "CP1252")
        return fromWindows1252(bytes);
    // Each call decodes its bytes on their own. An unknown name and bytes that are invalid in the
    // set both throw FormatError, naming the line and the charset as given.
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        throw FormatError(QStringLiteral("riga %1: set di caratteri %2 non supportato.")
                              .arg(line)
                              .arg(QString::fromLatin1(charset)));
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("riga %1: testo non valido nel set di caratteri %2.")
                              .arg(line)
                              .arg(QString::fromLatin1(charset)));
    return text;
}
