// SPDX-License-Identifier: GPL-3.0-or-later
#include "SameNameRows.h"

#include "Database.h"

#include <QChar>
#include <QList>
#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// Each query runs on the key index NomeChiave: the seek reads one entry of it (covering), the
// rows of one key come by an equality lookup in it. Every TEXT sorts before every BLOB, so
// x'' bounds the seek to text keys: a blob a foreign program wrote is never a key here.
constexpr const char *AnyRowSql = "SELECT 1 FROM Rubrica LIMIT 1";
constexpr const char *SeekSql = "SELECT NomeChiave FROM Rubrica WHERE NomeChiave >= ?1 AND "
                                "NomeChiave < x'' ORDER BY NomeChiave LIMIT 1";
constexpr const char *RowsSql =
    "SELECT Nome, Indirizzo, Telefono, \"e-Mail\" FROM Rubrica WHERE NomeChiave = ?1";

// The UTF-8 of every character QString::simplified() takes as white space, in byte order (the
// order of the keys).
const QList<QByteArray> &whiteSpaces()
{
    static const QList<QByteArray> spaces = [] {
        QList<QByteArray> all;
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (QChar::isSpace(c))
                all << QString(QChar(c)).toUtf8();
        }
        std::sort(all.begin(), all.end());
        return all;
    }();
    return spaces;
}

// Bytes of the character that starts with this byte; a stray byte counts as one.
qsizetype characterSize(char lead)
{
    const auto byte = static_cast<unsigned char>(lead);
    return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
}

// The keys that read as one collapsed key: spaces, word 0, spaces, word 1 ... spaces, with at
// least one space between two words. A place in that pattern is a word and how many of its
// bytes are matched; word == words.size() is the spaces after the last word.
class SpacedName
{
public:
    explicit SpacedName(QByteArrayView collapsed)
    {
        // Words of the collapsed key, between its single spaces.
        qsizetype start = 0;
        while (start < collapsed.size()) {
            qsizetype end = collapsed.indexOf(' ', start);
            if (end < 0)
                end = collapsed.size();
            if (end > start)
                words_.push_back(collapsed.sliced(start, end - start));
            start = end + 1;
        }
    }

    struct Place
    {
        qsizetype word = 0;
        qsizetype offset = 0;
    };

    bool accepts(Place place) const
    {
        const auto last = qsizetype(words_.size()) - 1;
        return place.word > last || (place.word == last && place.offset == words_.back().size());
    }

    // The characters allowed at a place, in byte order, each with the place it leads to.
    void allowed(Place place, std::vector<std::pair<QByteArrayView, Place>> &next) const
    {
        next.clear();
        const auto words = qsizetype(words_.size());
        if (place.word < words) {
            const QByteArrayView word = words_[size_t(place.word)];
            if (place.offset < word.size()) {
                const qsizetype size =
                    std::min(characterSize(word[place.offset]), word.size() - place.offset);
                next.push_back(
                    {word.sliced(place.offset, size), Place{place.word, place.offset + size}});
                // Spaces before a word, or after a word ends (below), and nowhere else.
                if (place.offset > 0)
                    return;
            }
        }
        const bool wordEnds = place.word < words && place.offset > 0;
        const Place afterSpace = wordEnds ? Place{place.word + 1, 0} : Place{place.word, 0};
        const auto firstOfWord = next.empty() ? QByteArrayView() : next.front().first;
        for (const QByteArray &space : whiteSpaces())
            next.push_back({space, afterSpace});
        // The word's character among the spaces, which are in order already.
        if (!firstOfWord.isEmpty()) {
            const auto to = std::find_if(next.begin() + 1, next.end(), [&](const auto &space) {
                return firstOfWord < space.first;
            });
            std::rotate(next.begin(), next.begin() + 1, to);
        }
    }

private:
    std::vector<QByteArrayView> words_;
};

} // namespace

SameNameRows::SameNameRows(Database &database)
    : anyRow_(database.handle(), AnyRowSql), seek_(database.handle(), SeekSql),
      rows_(database.handle(), RowsSql)
{
}

bool SameNameRows::tableIsEmpty()
{
    anyRow_->restart();
    const bool empty = !anyRow_->step();
    anyRow_->restart(); // no statement is left open in the import's transaction
    return empty;
}

bool SameNameRows::seek(const QByteArray &from, QByteArray &key)
{
    seek_->restart().bindUtf8(1, from);
    if (!seek_->step())
        return false;
    key = seek_->utf8(0).toByteArray();
    seek_->restart();
    return true;
}

void SameNameRows::each(QByteArrayView collapsed, const std::function<void(const Fields &)> &row)
{
    // The keys in order, from the first: each one found either matches the pattern whole, or
    // shows where it leaves the pattern, and the next seek goes to the smallest text past it
    // that still could. Each seek lands past the last, so the walk ends.
    const SpacedName pattern(collapsed);
    std::vector<std::pair<qsizetype, SpacedName::Place>> path; // where each character began
    std::vector<std::pair<QByteArrayView, SpacedName::Place>> next;
    QByteArray cursor;
    QByteArray key;
    while (seek(cursor, key)) {
        path.clear();
        SpacedName::Place place;
        qsizetype at = 0;
        while (at < key.size()) {
            pattern.allowed(place, next);
            const QByteArrayView rest = QByteArrayView(key).sliced(at);
            const auto taken = std::find_if(next.cbegin(), next.cend(), [&rest](const auto &c) {
                return rest.startsWith(c.first);
            });
            if (taken == next.cend())
                break;
            path.push_back({at, place});
            place = taken->second;
            at += taken->first.size();
        }
        if (at == key.size() && pattern.accepts(place)) {
            rows_->restart().bindUtf8(1, key);
            Fields fields;
            while (rows_->step()) {
                for (int i = 0; i < AddressRecord::FieldCount; ++i)
                    fields[size_t(i)] = rows_->utf8(i);
                row(fields);
            }
        }
        // The smallest text after the key that the pattern may still take: a larger character
        // where the key left the pattern, else at an earlier character.
        for (;;) {
            pattern.allowed(place, next);
            const QByteArrayView rest = QByteArrayView(key).sliced(at);
            const auto larger = std::find_if(next.cbegin(), next.cend(), [&rest](const auto &c) {
                return QByteArrayView(c.first) > rest;
            });
            if (larger != next.cend()) {
                cursor = key.left(at) + larger->first.toByteArray();
                break;
            }
            if (path.empty())
                return;
            std::tie(at, place) = path.back();
            path.pop_back();
        }
    }
}
