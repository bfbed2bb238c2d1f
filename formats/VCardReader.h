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

// vCard 2.1, 3.0 and 4.0 read one card at a time. Of each card the four fields get the name (or
// else the company), the preferred address, phone number and e-mail address; every property
// but the card's frame (BEGIN, END, VERSION, PRODID, UID) is kept with the record as it came,
// those of 2.1 cards turned into the syntax of 3.0, each marked with the field it gave its text.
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
        int offered = 0;       // values seen, kept or not
        qsizetype source = -1; // the kept property it came from
        void offer(int candidateRank, const QString &candidate, qsizetype from);
    };

    struct Card
    {
        QString fn;
        qsizetype fnSource = -1;
        QString n; // still escaped
        qsizetype nSource = -1;
        Preferred address;
        // Labels by the types of the address they go with (PREF left out), and their lines.
        QList<std::pair<QByteArrayList, std::pair<QString, qsizetype>>> labels;
        QByteArrayList addressTypes;
        QString addressLabel; // the LABEL parameter of the chosen address
        Preferred phone;
        Preferred email;
        QString org;
        QString uid;
        std::array<int, ContactRecord::Kinds> leftOut{};
        QList<KeptProperty> kept;
        QStringList notes;
        QString problem; // a value that could not be decoded
    };

    bool nextLogicalLine(QByteArray &line, qint64 &lineNumber);
    void take(const VCardProperty &property, qint64 lineNumber);
    // The property as it is kept: the line as it came, or a 2.1 line turned into 3.0's syntax.
    QByteArray keptLine(const VCardProperty &property, const QByteArray &line,
                        qint64 lineNumber) const;
    void takeVersion(const QByteArray &version, qint64 lineNumber);
    // A line of a card that is no property: the rest of a 2.1 picture, or reported and skipped.
    void takeStrayLine(const QByteArray &line, qint64 lineNumber);
    // Fills the record's four fields from the card and marks the lines they came from.
    void finish(ContactRecord &record);

    InputLines &lines_;
    QString nameFromN() const;

    QByteArray line_;
    QByteArray pending_;
    bool hasPending_ = false;
    qint64 pendingLine_ = 0;
    qint64 cards_ = 0;
    bool sawCard_ = false;
    int version_ = 3;
    bool inBase64_ = false; // the last property was a 2.1 picture, whose data may go on
    Card card_;
};
