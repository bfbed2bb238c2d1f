// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../formats/FormatError.h"

#include <QString>
#include <memory>

class QFileDevice;

// Where an export goes: standard output, or a file that is replaced only by a complete export.
// The file is written under a temporary name in its own folder and renamed into place at the
// end, so a failed export (a full disk) leaves what was there before.
class ExportTarget
{
public:
    // An empty output is standard output. Throws FormatError when the output is the address
    // book itself, under whatever name or link, or cannot be opened.
    ExportTarget(const QString &output, const QString &database);
    ~ExportTarget();

    QFileDevice &device() { return *file_; }
    // Standard output, or the output file's name, for messages.
    QString name() const;
    // Puts the complete export in place; throws FormatError naming the file and the cause.
    void finish();
    // The error of an export that failed on the way, naming the output.
    FormatError failure(const QString &cause) const;

private:
    QString output_;
    std::unique_ptr<QFileDevice> file_;
};
