// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputLines.h"

#include "FormatError.h"

#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 ChunkBytes = 64 * 1024;

} // namespace

InputLines::InputLines(QIODevice &device) : device_(device) {}

bool InputLines::fill()
{
    if (device_.atEnd())
        return false;
    const QByteArray more = device_.read(ChunkBytes);
    if (more.isEmpty())
        return false;
    buffer_.remove(0, bufferStart_);
    bufferStart_ = 0;
    buffer_ += more;
    return true;
}

bool InputLines::next(QByteArray &line)
{
    qsizetype scan = bufferStart_;
    qsizetype end = -1; // one past the line break
    for (;;) {
        // The first CR or LF, searched by the library's many bytes a step, a short stretch at
        // a time: a file without one of the two is never searched to the buffer's end per line.
        const char *const bufferEnd = buffer_.constData() + buffer_.size();
        const char *at = buffer_.constData() + scan;
        const char *found = nullptr;
        while (at < bufferEnd && !found) {
            const auto stretch = size_t(std::min<qsizetype>(bufferEnd - at, 128));
            const auto *lf = static_cast<const char *>(std::memchr(at, '\n', stretch));
            const auto *cr =
                static_cast<const char *>(std::memchr(at, '\r', lf ? size_t(lf - at) : stretch));
            found = cr ? cr : lf;
            at += stretch;
        }
        scan = found ? found - buffer_.constData() : buffer_.size();
        if (scan < buffer_.size()) {
            // A CR last in the buffer may be the first half of a CRLF.
            if (buffer_.at(scan) == '\r' && scan + 1 == buffer_.size()) {
                const qsizetype offset = scan - bufferStart_;
                if (fill()) {
                    scan = bufferStart_ + offset;
                    continue;
                }
                scan = bufferStart_ + offset;
            }
            end = scan + 1;
            if (buffer_.at(scan) == '\r' && end < buffer_.size() && buffer_.at(end) == '\n')
                ++end;
            break;
        }
        const qsizetype offset = scan - bufferStart_;
        if (!fill()) {
            end = buffer_.size();
            break;
        }
        scan = bufferStart_ + offset;
    }
    if (end <= bufferStart_)
        return false;
    // Into the room the line already has: a reader that passes its buffers around allocates
    // once, not once a line.
    const qsizetype size = end - bufferStart_;
    line.resize(size);
    std::memcpy(line.data(), buffer_.constData() + bufferStart_, size_t(size));
    bufferStart_ = end;
    if (++lineNumber_ == 1 && line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    return true;
}

qint64 InputLines::bytesRead() const
{
    return device_.pos() - (buffer_.size() - bufferStart_);
}

qint64 InputLines::totalBytes() const
{
    return device_.size();
}

QByteArray InputLines::withoutLineBreak(const QByteArray &line)
{
    return line.left(line.size() - lineBreakSize(line));
}

qsizetype InputLines::lineBreakSize(QByteArrayView line)
{
    qsizetype end = line.size();
    if (end > 0 && line.at(end - 1) == '\n')
        --end;
    if (end > 0 && line.at(end - 1) == '\r')
        --end;
    return line.size() - end;
}

bool InputLines::isAscii(const QByteArray &bytes)
{
    // Without a branch per byte, so the compiler checks many bytes a step: lines are short.
    unsigned char seen = 0;
    for (const char c : bytes)
        seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

void InputLines::requireUtf8(const QByteArray &bytes, qint64 line)
{
    if (!isAscii(bytes))
        strictUtf8(bytes, line);
}

QString InputLines::strictUtf8(const QByteArray &bytes, qint64 line)
{
    // Most lines are plain ASCII, which is valid UTF-8 as it stands.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // Stateless: a sequence cut short at the end is an error too. A byte order mark inside the
    // text is kept, as it is part of the data.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("riga %1: il testo non è UTF-8 valido.").arg(line));
    return text;
}
