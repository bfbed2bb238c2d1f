#include "InputLines.h"

#include "FormatError.h"

#include <QIODevice>
#include <QStringDecoder>

InputLines::InputLines(QIODevice &device) : device_(device) {}

bool InputLines::next(QByteArray &line)
{
    // Read into a fixed buffer: QIODevice::readLine() without a size grows its result step by
    // step, which is most of the cost of reading a large file.
    char chunk[4096];
    line.resize(0);
    for (;;) {
        const qint64 got = device_.readLine(chunk, sizeof chunk);
        if (got <= 0)
            break;
        line.append(chunk, got);
        if (chunk[got - 1] == '\n')
            break;
    }
    if (line.isEmpty())
        return false;
    if (++lineNumber_ == 1 && line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    return true;
}

qint64 InputLines::bytesRead() const
{
    return device_.pos();
}

qint64 InputLines::totalBytes() const
{
    return device_.size();
}

QByteArray InputLines::withoutLineBreak(const QByteArray &line)
{
    qsizetype end = line.size();
    if (end > 0 && line.at(end - 1) == '\n')
        --end;
    if (end > 0 && line.at(end - 1) == '\r')
        --end;
    return line.left(end);
}

namespace {

bool isAscii(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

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
