// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class InputLines;

// Splits RFC 4180 text into rows of fields, one row at a time. Quoted fields may hold the
// separator, doubled quotes and line breaks, which are kept exactly as written. The separator
// is the comma, or the semicolon when the first line has more of those (spreadsheets set to
// Italian write it so). The text is UTF-8, or Windows-1252 when it is not valid UTF-8.
class CsvReader
{
public:
    explicit CsvReader(InputLines &lines);

    // The next row; false at the end. Throws FormatError on a line that is not UTF-8 in a file
    // that began as UTF-8, or on a quoted field still open at the end of the file.
    bool nextRow(QStringList &fields);
    // The line the row last returned starts on.
    qint64 rowLine() const { return rowLine_; }
    bool readAsWindows1252() const { return encoding_ == Encoding::Windows1252; }

private:
    enum class Encoding { Unknown, Utf8, Windows1252 };

    void checkEncoding(const QByteArray &line);
    QString decode(const QByteArray &field) const;

    InputLines &lines_;
    char separator_ = 0;
    qint64 rowLine_ = 0;
    Encoding encoding_ = Encoding::Unknown;
    QByteArray line_;
    QByteArray field_;
};
