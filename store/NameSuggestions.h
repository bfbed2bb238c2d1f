// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NameWalk.h"

#include <QList>
#include <QString>

// The names offered while the user types a name to find: those that begin with the typed text,
// or one of whose words does, compared as names compare, in walk order, each name once with the
// number of records that bear it, up to a limit. Names that begin with the text come at once
// from the index; the words inside names, and the counts, need work done one stretch at a time
// so that typing never waits for it.
class NameSuggestions
{
public:
    // A name as written in the book; count is how many records bear it, 0 while not yet known.
    struct Suggestion
    {
        QString name;
        qint64 count = 0;

        bool operator==(const Suggestion &) const = default;
    };

    explicit NameSuggestions(NameWalk &walk, int limit = 10);

    // Index entries read in one stretch of the pass: a few milliseconds, so typing stays fluent.
    static constexpr int StretchRows = 2000;

    // Starts over for a new text. Gives what is known at once: the names that begin with it.
    QList<Suggestion> start(const QString &typed);
    // Goes one stretch further; false once the list is final.
    bool searchFurther();
    // The suggestions known so far, in walk order.
    QList<Suggestion> names() const;

private:
    // One key of the walk that matches, with the names written under it.
    struct Match
    {
        QString key;
        QList<NameWalk::NameCount> names;
        bool counted = false;
    };

    bool matchesAWord(QByteArrayView walkKey) const;
    Match firstNameOf(const QString &key);
    // The matches shown: those the pass found, then those beginning with the text that it has
    // not reached yet.
    QList<Match *> shown();
    QList<const Match *> shown() const;

    NameWalk &walk_;
    const int limit_;
    // The typed text folded, and the same in UTF-8.
    QString typedKey_;
    QByteArray typedUtf8_;
    QList<Match> startingWith_;
    QList<Match> found_;
    std::optional<QString> scannedTo_;
    bool scanDone_ = true;
};
