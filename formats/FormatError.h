// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <exception>
#include <string>

// A failure that makes an input or an output file unusable as a whole: the tool stops, leaves
// the address book as it was and exits with code 2. The message is in Italian.
class FormatError : public std::exception
{
public:
    explicit FormatError(QString message)
        : message_(std::move(message)), what_(message_.toStdString())
    {
    }

    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};
