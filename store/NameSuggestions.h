// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NameWalk.h"

#include <QStringList>

// The names offered while the user types a name to find: those that begin with the typed text,
// or one of whose words does, compared as names compare, in walk order, up to a limit. Names
// that begin with it come at once from the index; the words inside names need a pass through
// the walk, taken one stretch at a time so that typing never waits for it.
class NameSuggestions
{
public:
    explicit NameSuggestions(NameWalk &walk, int limit = 10);

    // Starts over for a new text. Gives what is known at once: the names that begin with it.
    QStringList start(const QString &typed);
    // Goes one stretch further through the walk; false once the list is final.
    bool searchFurther();
    // The suggestions known so far, in walk order.
    QStringList names() const;

private:
    bool matchesAWord(const QString &walkKey) const;

    NameWalk &walk_;
    const int limit_;
    // The typed text folded.
    QString typedKey_;
    QList<NameWalk::ScanRow> startingWith_;
    QList<NameWalk::ScanRow> found_;
    std::optional<NameWalk::ScanRow> scannedTo_;
    bool done_ = true;
};
