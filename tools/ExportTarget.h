// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../formats/FormatError.h"

#include <QString>
#include <memory>

class QFileDevice;

// Where an export goes. A regular file (or a name not taken yet) is replaced only by a complete
// export: written under a temporary name in its own folder and renamed into place at the end,
// so a failed export (a full disk) leaves what was there before. Standard output, a device or a
// FIFO cannot be replaced: they are written directly, in place. A folder is refused.
class ExportTarget
{
public:
    // An empty output is standard output. Throws FormatError when the output is the address
    // book itself, under whatever name or link, is a folder, or cannot be opened.
    ExportTarget(const QString &output, const QString &database);
    ~ExportTarget();

    QFileDevice &device() { return *file_; }
    // Standard output, or the output file's name, for messages.
    QString name() const;
    // True when the export is written straight into the target, so a failure may leave part of
    // it there.
    bool inPlace() const { return inPlace_; }
    // Puts the complete export in place; throws FormatError with the cause, for failure().
    void finish();
    // The error of an export that failed on the way, naming the output.
    FormatError failure(const QString &cause) const;

private:
    QString output_;
    bool inPlace_ = true;
    std::unique_ptr<QFileDevice> file_;
};
