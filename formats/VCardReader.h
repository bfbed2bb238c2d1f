// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactSource.h"
#include "InputLines.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

class InputLines;
class VCardProperty;

// vCard 2.1, 3.0 and 4.0 read one card at a time. Of each card it keeps only what the address
// book holds: the name (or else the company), one address, one phone number and one e-mail
// address; the rest is counted as left out.
class VCardReader : public ContactSource
{
public:
    explicit VCardReader(InputLines &lines);

    bool next(ContactRecord &record) override;
    qint64 progressDone() const override { return lines_.bytesRead(); }
    qint64 progressTotal() const override { return lines_.totalBytes(); }

private:
    // Of several values, the most preferred one; the first one among equals.
    struct Preferred
    {
        int rank = 1000;
        QString value;
        int offered = 0; // values seen, kept or not
        void offer(int candidateRank, const QString &candidate);
    };

    struct Card
    {
        QString fn;
        QString n; // still escaped
        Preferred label;
        Preferred address;
        Preferred phone;
        Preferred email;
        QString org;
        std::array<int, ContactRecord::Kinds> leftOut{};
    };

    bool nextLogicalLine(QByteArray &line, qint64 &lineNumber);
    void take(const VCardProperty &property, qint64 lineNumber);

    InputLines &lines_;
    QString nameFromN() const;

    QByteArray pending_;
    bool hasPending_ = false;
    qint64 pendingLine_ = 0;
    qint64 cards_ = 0;
    bool sawCard_ = false;
    int version_ = 3;
    Card card_;
};
