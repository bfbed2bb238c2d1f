// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactRecord.h"
#include "FormatError.h"
#include "WriteFailure.h"

#include <QIODevice>
#include <cerrno>

// Writes records one at a time to a file in some format.
class ContactWriter
{
public:
    virtual ~ContactWriter() = default;
    virtual void write(const ContactRecord &record) = 0;
    // Whether the format has room for the details kept beside the four fields: when not, the
    // export spares reading them.
    virtual bool writesDetails() const { return true; }

protected:
    // Every byte must reach the file: a full disk makes the whole export unusable. Copied, not
    // shared with the device's buffer, so the writer's own buffer keeps its room for the next.
    static void put(QIODevice &out, const QByteArray &bytes)
    {
        if (out.write(bytes.constData(), bytes.size()) != bytes.size())
            throw FormatError(
                QStringLiteral("scrittura non riuscita: %1.").arg(WriteFailure::cause(errno)));
    }
};
