// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameSuggestions.h"

#include "NameKey.h"

#include <algorithm>

namespace {

// Rows read in one stretch of the pass: a few milliseconds, so typing stays fluent.
constexpr int StretchRows = 500;

bool walkOrder(const NameWalk::ScanRow &a, const NameWalk::ScanRow &b)
{
    return a.key != b.key ? a.key < b.key : a.rowid < b.rowid;
}

} // namespace

NameSuggestions::NameSuggestions(NameWalk &walk, int limit) : walk_(walk), limit_(limit) {}

QStringList NameSuggestions::start(const QString &typed)
{
    typedKey_ = NameKey::fold(typed);
    found_.clear();
    scannedTo_.reset();
    startingWith_.clear();
    done_ = typedKey_.isEmpty();
    if (!done_)
        startingWith_ = walk_.rowsStartingWith(typed, limit_);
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

bool NameSuggestions::searchFurther()
{
    if (done_)
        return false;
    const QList<NameWalk::ScanRow> rows = walk_.scan(scannedTo_, StretchRows);
    for (const NameWalk::ScanRow &row : rows) {
        if (matchesAWord(row.key)) {
            found_.append(row);
            if (const std::optional<AddressRecord> record = walk_.byRowid(row.rowid))
                found_.last().nome = record->fields[0];
            if (found_.size() == limit_)
                break;
        }
    }
    // The pass ends at the walk's end or once it holds enough: every name before the last one
    // found has been seen, so the list is final and in walk order.
    done_ = rows.size() < StretchRows || found_.size() == limit_;
    if (!rows.isEmpty())
        scannedTo_ = rows.last();
    return !done_;
}

QStringList NameSuggestions::names() const
{
    // While the pass goes on, the names that begin with the text stand in their place among
    // the words found so far.
    QList<NameWalk::ScanRow> rows = found_;
    if (!done_ || found_.isEmpty()) {
        for (const NameWalk::ScanRow &row : startingWith_) {
            const bool known = std::any_of(rows.cbegin(), rows.cend(), [&](const auto &other) {
                return other.rowid == row.rowid;
            });
            if (!known)
                rows.append(row);
        }
        std::sort(rows.begin(), rows.end(), walkOrder);
    }
    QStringList names;
    for (qsizetype i = 0; i < rows.size() && i < limit_; ++i)
        names << rows[i].nome;
    return names;
}
