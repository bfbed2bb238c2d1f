// SPDX-License-Identifier: GPL-3.0-or-later
#include "DuplicateKeys.h"

#include "../store/NameKey.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Enough for every common name of a large book, little memory.
constexpr qsizetype NameKeyCacheSize = 65536;
// Two independent halves of one digest.
constexpr std::array<size_t, 2> DigestSeeds = {0x51a7e5c3d2b1f4a9ULL, 0x8e3c6d2f9a1b7c05ULL};
constexpr size_t FirstSlots = 1024;

bool isAscii(QByteArrayView text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// White space as QChar::isSpace has it, within ASCII.
bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// ASCII text that textKeyUtf8 leaves as it is: no space at either end, no run of spaces, no
// other white space.
bool isPlainAscii(QByteArrayView text)
{
    char previous = ' ';
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || (c == ' ' && previous == ' ') ||
            (c != ' ' && isAsciiSpace(c)))
            return false;
        previous = c;
    }
    return previous != ' ' || text.isEmpty();
}

std::uint64_t rotated(std::uint64_t x, int bits)
{
    return (x << bits) | (x >> (64 - bits));
}

// The last mixing step of MurmurHash3: every bit of the result depends on every bit given.
std::uint64_t finalMix(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

// Two 64-bit hashes of the bytes in independent lanes (other seeds, other multipliers), eight
// bytes a step: far quicker than Qt's general string hash on keys of a hundred bytes.
std::array<quint64, 2> digestOf(QByteArrayView bytes)
{
    std::uint64_t a = DigestSeeds[0] ^ (std::uint64_t(bytes.size()) * 0x9e3779b97f4a7c15ULL);
    std::uint64_t b = DigestSeeds[1] ^ (std::uint64_t(bytes.size()) * 0xc2b2ae3d27d4eb4fULL);
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        std::uint64_t word = 0;
        const qsizetype take = std::min<qsizetype>(left, 8);
        std::memcpy(&word, p, size_t(take));
        a = rotated((a ^ word) * 0x87c37b91114253d5ULL, 31) * 5 + 0x52dce729;
        b = rotated((b ^ word) * 0x4cf5ad432745937fULL, 27) * 9 + 0x38495ab5;
        p += take;
        left -= take;
    }
    a = finalMix(a ^ b);
    b = finalMix(b + a);
    return {a, b};
}

} // namespace

DuplicateKeys::DuplicateKeys(Database &db)
    : sameName_(db), bookWasEmpty_(sameName_.tableIsEmpty()), slots_(FirstSlots, Digest{0, 0})
{
    key_.reserve(256);
}

bool DuplicateKeys::addIfNew(const Fields &fields, const QByteArray &foldedName)
{
    compareKey(fields, foldedName, nameForm_);
    if (!bookWasEmpty_) {
        // What the book held of this name joins the table before the record is compared:
        // marked by the name's own digest, under a length no name form has.
        const Digest record = digestOf(key_);
        key_.assign(4, '\xff');
        key_.append(nameForm_.constData(), size_t(nameForm_.size()));
        if (insert(digestOf(key_)))
            takeInRowsNamed(nameForm_);
        return insert(record);
    }
    return insert(digestOf(key_));
}

void DuplicateKeys::takeInRowsNamed(const QByteArray &nameForm)
{
    sameName_.each(nameForm, [this](const Fields &fields) {
        compareKey(fields, foldedName(fields[0].toByteArray()), rowNameForm_);
        insert(digestOf(key_));
    });
}

void DuplicateKeys::compareKey(const Fields &fields, const QByteArray &foldedName,
                               QByteArray &nameForm)
{
    // The four compared forms, each with its length in front so no text of a field can pass
    // for a field boundary, in one buffer kept from record to record; a form that is already
    // what it would become is copied as it lies, and the common forms are made in place.
    key_.clear(); // keeps its room
    const auto open = [this] {
        const size_t at = key_.size();
        key_.append(sizeof(quint32), '\0');
        return at;
    };
    const auto close = [this](size_t at) {
        const auto size = quint32(key_.size() - at - sizeof(quint32));
        std::memcpy(key_.data() + at, &size, sizeof size);
    };
    const auto append = [this](QByteArrayView bytes) {
        key_.append(bytes.data(), size_t(bytes.size()));
    };
    const auto addText = [&](QByteArrayView text) {
        const size_t at = open();
        if (isPlainAscii(text))
            append(text);
        else
            append(textKeyUtf8(text));
        close(at);
    };
    if (isPlainAscii(foldedName))
        nameForm = foldedName;
    else
        nameForm = textKeyUtf8(foldedName);
    size_t at = open();
    append(nameForm);
    close(at);
    addText(fields[1]);

    // The digits of a phone of ASCII, as phoneKeyUtf8 gives them.
    const QByteArrayView telefono = fields[2];
    at = open();
    if (isAscii(telefono)) {
        for (const char c : telefono) {
            if (c >= '0' && c <= '9')
                key_ += c;
            else if (c == '+' && key_.size() == at + sizeof(quint32))
                key_.append("00");
        }
        const QByteArrayView digits(key_.data() + at + sizeof(quint32),
                                    qsizetype(key_.size() - at - sizeof(quint32)));
        if (digits.isEmpty() || digits == "00") {
            key_.resize(at + sizeof(quint32));
            append(textKeyUtf8(telefono));
        }
    } else {
        append(phoneKeyUtf8(telefono));
    }
    close(at);

    // Mail systems take an address in any letter case: "Anna@Example.IT" is the same.
    const QByteArrayView email = fields[3];
    at = open();
    if (isPlainAscii(email)) {
        for (const char c : email)
            key_ += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    } else {
        append(mailKeyUtf8(email));
    }
    close(at);
}

bool DuplicateKeys::insert(Digest digest)
{
    // All zeroes marks a free slot; a digest of all zeroes is stored as another.
    if (digest == Digest{0, 0})
        digest[1] = 1;
    if (size_t(used_ + 1) * 2 > slots_.size()) {
        std::vector<Digest> old(slots_.size() * 2, Digest{0, 0});
        old.swap(slots_);
        used_ = 0;
        for (const Digest &kept : old) {
            if (kept != Digest{0, 0})
                insert(kept);
        }
    }
    const size_t mask = slots_.size() - 1;
    for (size_t slot = digest[0] & mask;; slot = (slot + 1) & mask) {
        const Digest &there = slots_[slot];
        if (there[0] == digest[0] && there[1] == digest[1])
            return false;
        if ((there[0] | there[1]) == 0) {
            slots_[slot] = digest;
            ++used_;
            return true;
        }
    }
}

const QByteArray &DuplicateKeys::foldedName(const QByteArray &nome)
{
    // A name of ASCII folds quicker than it is looked up.
    if (NameKey::foldAscii(nome, asciiName_))
        return asciiName_;
    if (const auto found = nameKeys_.constFind(nome); found != nameKeys_.constEnd())
        return *found;
    if (nameKeys_.size() >= NameKeyCacheSize)
        nameKeys_.clear();
    return *nameKeys_.insert(nome, NameKey::foldUtf8(nome));
}

QString DuplicateKeys::phoneKey(const QString &telefono)
{
    // The digits alone, with the international prefix "+" read as the "00" it stands for;
    // a field with no digit at all ("chiedere in ufficio") is compared as text.
    QString digits;
    digits.reserve(telefono.size() + 1);
    for (const QChar c : telefono) {
        if (c.isDigit())
            digits += QChar(u'0' + c.digitValue());
        else if (c == u'+' && digits.isEmpty())
            digits += QStringLiteral("00");
    }
    return digits.isEmpty() || digits == QLatin1StringView("00") ? textKey(telefono) : digits;
}

QString DuplicateKeys::textKey(const QString &text)
{
    // Runs of spaces are one space, and none at either end; most texts are so already and are
    // kept as they are, without a copy.
    bool plain = text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace());
    for (qsizetype i = 1; plain && i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace() && (c != u' ' || text.at(i - 1).isSpace()))
            plain = false;
    }
    return plain ? text : text.simplified();
}

QByteArray DuplicateKeys::phoneKeyUtf8(QByteArrayView telefono)
{
    if (!isAscii(telefono))
        return phoneKey(QString::fromUtf8(telefono)).toUtf8();
    QByteArray digits;
    digits.reserve(telefono.size() + 1);
    for (const char c : telefono) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c == '+' && digits.isEmpty())
            digits += "00";
    }
    return digits.isEmpty() || digits == "00" ? textKeyUtf8(telefono) : digits;
}

QByteArray DuplicateKeys::mailKeyUtf8(QByteArrayView email)
{
    if (!isAscii(email))
        return textKey(QString::fromUtf8(email)).toCaseFolded().toUtf8();
    QByteArray key = textKeyUtf8(email);
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return key;
}

QByteArray DuplicateKeys::textKeyUtf8(QByteArrayView text)
{
    if (!isAscii(text))
        return textKey(QString::fromUtf8(text)).toUtf8();
    QByteArray simple;
    simple.reserve(text.size());
    bool space = false;
    for (const char c : text) {
        if (isAsciiSpace(c)) {
            space = !simple.isEmpty();
            continue;
        }
        if (space)
            simple += ' ';
        space = false;
        simple += c;
    }
    return simple;
}
