// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvWriter.h"

#include "FormulaGuard.h"

#include <algorithm>

CsvWriter::CsvWriter(QIODevice &out) : out_(out)
{
    put(out_, "Nome,Indirizzo,Telefono,e-Mail\r\n");
}

void CsvWriter::write(const ContactRecord &record)
{
    // The line is made in one buffer, kept from record to record, and written at once.
    line_.resize(0); // keeps its room: clear() would give it back
    for (const QString *value :
         {&record.nome, &record.indirizzo, &record.telefono, &record.email}) {
        if (value != &record.nome)
            line_ += ',';
        appendField(*value);
    }
    line_ += "\r\n";
    put(out_, line_);
}

void CsvWriter::appendField(const QString &value)
{
    const QByteArray bytes = FormulaGuard::neutralised(value).toUtf8();
    const bool needsQuotes = std::any_of(bytes.cbegin(), bytes.cend(), [](char c) {
        return c == ',' || c == '"' || c == '\r' || c == '\n';
    });
    if (!needsQuotes) {
        line_ += bytes;
        return;
    }
    // Line breaks stay inside the quotes exactly as they are held, so they come back the same.
    line_ += '"';
    for (const char c : bytes) {
        if (c == '"')
            line_ += '"';
        line_ += c;
    }
    line_ += '"';
}
