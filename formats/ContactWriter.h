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

protected:
    // Every byte must reach the file: a full disk makes the whole export unusable.
    static void put(QIODevice &out, const QByteArray &bytes)
    {
        if (out.write(bytes) != bytes.size())
            throw FormatError(
                QStringLiteral("scrittura non riuscita: %1.").arg(WriteFailure::cause(errno)));
    }
};
