// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactWriter.h"

// RFC 4180 text: a header line, one line per record, CRLF line ends, UTF-8 without a byte
// order mark. Cells a spreadsheet would run as formulas are written as text (FormulaGuard).
class CsvWriter : public ContactWriter
{
public:
    // Writes the header at once.
    explicit CsvWriter(QIODevice &out);
    void write(const ContactRecord &record) override;
    bool writesDetails() const override { return false; }

private:
    // One cell, quoted when it holds a separator, a quote or a line break.
    void appendField(const QString &value);

    QIODevice &out_;
    QByteArray line_;
};
