// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvReader.h"

#include "FormatError.h"
#include "InputLines.h"
#include "TextDecoding.h"

CsvReader::CsvReader(InputLines &lines) : lines_(lines) {}

bool CsvReader::nextRow(QStringList &fields)
{
    fields.clear();
    // The line and the field keep their room from row to row.
    QByteArray &line = line_;
    QByteArray &field = field_;
    field.resize(0);
    if (!lines_.next(line))
        return false;
    rowLine_ = lines_.lineNumber();
    if (separator_ == 0)
        separator_ = line.count(';') > line.count(',') ? ';' : ',';

    bool quoted = false;    // inside a quoted field
    bool fieldStart = true; // nothing of this field read yet
    for (;;) {
        checkEncoding(line);
        const QByteArrayView body(line.constData(), line.size() - InputLines::lineBreakSize(line));
        for (qsizetype i = 0; i < body.size(); ++i) {
            const char c = body.at(i);
            if (quoted) {
                if (c != '"') {
                    // Up to the next quote at once.
                    qsizetype end = body.indexOf('"', i);
                    if (end < 0)
                        end = body.size();
                    field.append(body.constData() + i, end - i);
                    i = end - 1;
                } else if (i + 1 < body.size() && body.at(i + 1) == '"')
                    field += body.at(++i);
                else
                    quoted = false;
            } else if (c == separator_) {
                fields << decode(field);
                field.resize(0);
                fieldStart = true;
                continue;
            } else if (c == '"' && fieldStart) {
                quoted = true;
            } else {
                // A stray quote inside a bare field is taken as text; the rest of a bare field
                // goes in at once, up to the next separator.
                qsizetype end = body.indexOf(separator_, i);
                if (end < 0)
                    end = body.size();
                field.append(body.constData() + i, end - i);
                i = end - 1;
            }
            fieldStart = false;
        }
        if (!quoted)
            break;
        field += QByteArrayView(line).sliced(body.size()); // the line break inside the quotes
        if (!lines_.next(line))
            throw FormatError(QStringLiteral("il file è troncato: il record iniziato alla riga %1 "
                                             "ha un campo tra virgolette mai chiuso.")
                                  .arg(rowLine_));
    }
    fields << decode(field);
    return true;
}

void CsvReader::checkEncoding(const QByteArray &line)
{
    if (encoding_ == Encoding::Unknown && !InputLines::isAscii(line)) {
        // The first line that is not plain ASCII decides: valid UTF-8 there makes the file UTF-8,
        // anything else is what Outlook and Excel on Windows write, Windows-1252.
        try {
            InputLines::strictUtf8(line, lines_.lineNumber());
            encoding_ = Encoding::Utf8;
        } catch (const FormatError &) {
            encoding_ = Encoding::Windows1252;
        }
    }
    if (encoding_ == Encoding::Utf8)
        InputLines::requireUtf8(line, lines_.lineNumber());
}

QString CsvReader::decode(const QByteArray &field) const
{
    if (encoding_ == Encoding::Windows1252)
        return TextDecoding::fromCharset(field, "WINDOWS-1252", lines_.lineNumber());
    return QString::fromUtf8(field);
}
