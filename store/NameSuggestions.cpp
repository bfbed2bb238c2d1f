// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameSuggestions.h"

#include "LockWait.h"
#include "NameKey.h"

#include <algorithm>
#include <string_view>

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
    typedUtf8_ = typedKey_.toUtf8();
    found_.clear();
    scannedTo_.reset();
    startingWith_.clear();
    scanDone_ = typedKey_.isEmpty();
    if (!scanDone_) {
        const NameWalk::KeyStretch keys = walk_.keysStartingWith(typed, limit_);
        for (qsizetype i = 0; i < keys.keys.size(); ++i)
            startingWith_.append({keys.keys[i], {keys.firstNames[i]}, false});
    }
    return names();
}

namespace {

// Whether the character that ends just before `at` is a letter or a digit, as the unit just
// before it in UTF-16 would tell.
bool letterOrNumberBefore(QByteArrayView key, qsizetype at)
{
    const auto before = uchar(key[at - 1]);
    if (before < 0x80)
        return QChar(char16_t(before)).isLetterOrNumber();
    qsizetype from = at - 1;
    while (from > 0 && (uchar(key[from]) & 0xc0) == 0x80)
        --from;
    const QString character = QString::fromUtf8(key.sliced(from, at - from));
    return !character.isEmpty() && character.back().isLetterOrNumber();
}

} // namespace

bool NameSuggestions::matchesAWord(QByteArrayView walkKey) const
{
    // Most keys are passed over: looked at in UTF-8, as the file holds them.
    QByteArray folded;
    if (!walk_.keysAreFolded())
        folded = NameKey::foldUtf8(walkKey);
    const QByteArrayView key = walk_.keysAreFolded() ? walkKey : QByteArrayView(folded);
    const std::string_view text(key.data(), std::size_t(key.size()));
    const std::string_view typed(typedUtf8_.constData(), std::size_t(typedUtf8_.size()));
    // A word begins at the start of the name or after anything that is not a letter or digit.
    for (std::size_t at = text.find(typed); at != std::string_view::npos;
         at = text.find(typed, at + 1)) {
        if (at == 0 || !letterOrNumberBefore(key, qsizetype(at)))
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
    const NameWalk::KeyStretch stretch = walk_.keysAfter(
        scannedTo_, StretchRows, [this](QByteArrayView key) { return matchesAWord(key); });
    for (const QString &key : stretch.keys) {
        // A key that begins with the text was read already.
        const auto known = std::find_if(startingWith_.cbegin(), startingWith_.cend(),
                                        [&](const Match &match) { return match.key == key; });
        found_.append(known != startingWith_.cend() ? *known : firstNameOf(key));
        namesFound += found_.last().names.size();
        if (namesFound >= limit_)
            break;
    }
    if (stretch.lastRead)
        scannedTo_ = stretch.lastRead;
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
