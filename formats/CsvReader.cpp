#include "CsvReader.h"

#include "FormatError.h"
#include "InputLines.h"

CsvReader::CsvReader(InputLines &lines) : lines_(lines) {}

bool CsvReader::nextRow(QStringList &fields)
{
    fields.clear();
    QByteArray line;
    if (!lines_.next(line))
        return false;
    rowLine_ = lines_.lineNumber();
    if (separator_ == 0)
        separator_ = line.count(';') > line.count(',') ? ';' : ',';

    QByteArray field;
    bool quoted = false;    // inside a quoted field
    bool fieldStart = true; // nothing of this field read yet
    for (;;) {
        InputLines::strictUtf8(line, lines_.lineNumber());
        const QByteArray body = InputLines::withoutLineBreak(line);
        for (qsizetype i = 0; i < body.size(); ++i) {
            const char c = body.at(i);
            if (quoted) {
                if (c != '"')
                    field += c;
                else if (i + 1 < body.size() && body.at(i + 1) == '"')
                    field += body.at(++i);
                else
                    quoted = false;
            } else if (c == separator_) {
                fields << QString::fromUtf8(field);
                field.clear();
                fieldStart = true;
                continue;
            } else if (c == '"' && fieldStart) {
                quoted = true;
            } else {
                field += c; // a stray quote inside a bare field is taken as text
            }
            fieldStart = false;
        }
        if (!quoted)
            break;
        field += line.mid(body.size()); // the line break inside the quotes, as written
        if (!lines_.next(line))
            throw FormatError(QStringLiteral("il file è troncato: il record iniziato alla riga %1 "
                                             "ha un campo tra virgolette mai chiuso.")
                                  .arg(rowLine_));
    }
    fields << QString::fromUtf8(field);
    return true;
}
