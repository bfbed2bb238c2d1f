// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvWriter.h"

#include "FormulaGuard.h"

CsvWriter::CsvWriter(QIODevice &out) : out_(out)
{
    put(out_, "Nome,Indirizzo,Telefono,e-Mail\r\n");
}

void CsvWriter::write(const ContactRecord &record)
{
    put(out_, field(record.nome) + ',' + field(record.indirizzo) + ',' + field(record.telefono) +
                  ',' + field(record.email) + "\r\n");
}

QByteArray CsvWriter::field(const QString &value)
{
    QByteArray bytes = FormulaGuard::neutralised(value).toUtf8();
    const bool needsQuotes =
        bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n');
    if (!needsQuotes)
        return bytes;
    // Line breaks stay inside the quotes exactly as they are held, so they come back the same.
    return '"' + bytes.replace("\"", "\"\"") + '"';
}
