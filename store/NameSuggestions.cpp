// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameSuggestions.h"

#include "LockWait.h"
#include "NameKey.h"

#include <algorithm>

namespace {

// Index entries read in one stretch of the pass: a few milliseconds, so typing stays fluent.
constexpr int StretchRows = 2000;

} // namespace

NameSuggestions::NameSuggestions(NameWalk &walk, int limit) : walk_(walk), limit_(limit) {}

NameSuggestions::Match NameSuggestions::firstNameOf(const QString &key)
{
    // Counting waits for the stretches: one long run of a common name must not slow a key press.
    return {key, walk_.namesOfKey(key, NameWalk::Counting::FirstOnly), false};
}

QList<NameSuggestions::Suggestion> NameSuggestions::start(const QString &typed)
{
    // A help never waits for a busy book: it offers nothing for the moment, and the next key
    // press asks again.
    const LockWait::NoWaiting atOnce;
    typedKey_ = NameKey::fold(typed);
    found_.clear();
    scannedTo_.reset();
    startingWith_.clear();
    scanDone_ = typedKey_.isEmpty();
    if (!scanDone_) {
        for (const QString &key : walk_.keysStartingWith(typed, limit_).keys)
            startingWith_.append(firstNameOf(key));
    }
    return names();
}

bool NameSuggestions::matchesAWord(const QString &walkKey) const
{
    const QString key = walk_.keysAreFolded() ? walkKey : NameKey::fold(walkKey);
    // A word begins at the start of the name or after anything that is not a letter or digit.
    for (qsizetype at = key.indexOf(typedKey_); at >= 0; at = key.indexOf(typedKey_, at + 1)) {
        if (at == 0 || !key.at(at - 1).isLetterOrNumber())
            return true;
    }
    return false;
}

QList<NameSuggestions::Match *> NameSuggestions::shown()
{
    QList<Match *> matches;
    qsizetype names = 0;
    const auto add = [&](Match &match) {
        if (names < limit_) {
            matches.append(&match);
            names += match.names.size();
        }
    };
    for (Match &match : found_)
        add(match);
    for (Match &match : startingWith_) {
        const bool reached = std::any_of(found_.cbegin(), found_.cend(), [&](const Match &other) {
            return other.key == match.key;
        });
        if (!reached)
            add(match);
    }
    return matches;
}

QList<const NameSuggestions::Match *> NameSuggestions::shown() const
{
    QList<const Match *> matches;
    for (Match *match : const_cast<NameSuggestions *>(this)->shown())
        matches.append(match);
    return matches;
}

bool NameSuggestions::searchFurther()
{
    const LockWait::NoWaiting atOnce;
    // The names shown are counted first, one key a stretch.
    for (Match *match : shown()) {
        if (!match->counted) {
            match->names = walk_.namesOfKey(match->key, NameWalk::Counting::All);
            match->counted = true;
            return true;
        }
    }
    if (scanDone_)
        return false;
    qsizetype namesFound = 0;
    for (const Match &match : found_)
        namesFound += match.names.size();
    const NameWalk::KeyStretch stretch = walk_.keysAfter(scannedTo_, -1, StretchRows);
    for (const QString &key : stretch.keys) {
        if (!matchesAWord(key))
            continue;
        // A key that begins with the text was read already.
        const auto known = std::find_if(startingWith_.cbegin(), startingWith_.cend(),
                                        [&](const Match &match) { return match.key == key; });
        found_.append(known != startingWith_.cend() ? *known : firstNameOf(key));
        namesFound += found_.last().names.size();
        if (namesFound >= limit_)
            break;
    }
    if (!stretch.keys.isEmpty())
        scannedTo_ = stretch.keys.last();
    // The pass ends at the walk's end or once it holds enough: every name before the last one
    // found has been seen, so the list is in walk order.
    scanDone_ = stretch.atEnd || namesFound >= limit_;
    return true;
}

QList<NameSuggestions::Suggestion> NameSuggestions::names() const
{
    QList<Suggestion> names;
    for (const Match *match : shown()) {
        for (const NameWalk::NameCount &name : match->names) {
            if (names.size() < limit_)
                names.append({name.nome, match->counted ? name.count : 0});
        }
    }
    return names;
}
