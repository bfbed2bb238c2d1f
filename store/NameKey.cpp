// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameKey.h"

namespace {

bool isApostrophe(QChar c)
{
    return c == QLatin1Char('\'') || c == QChar(0x2019) || c == QChar(0x00B4) ||
           c == QLatin1Char('`');
}

bool isVowel(QChar c)
{
    return QStringLiteral("aeiouy").contains(c);
}

bool isAsciiVowel(char c)
{
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
}

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

QString NameKey::fold(const QString &name)
{
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        folded += c;
    }
    folded = folded.toCaseFolded();
    // Simple case folding keeps ß; its full folding is "ss", as a German or Swiss name is
    // often typed.
    folded.replace(QChar(0x00DF), QLatin1String("ss"));
    folded.replace(QChar(0x1E9E), QLatin1String("ss"));

    // An apostrophe after a vowel that ends a word stands for the accent on that vowel.
    QString key;
    key.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const QChar c = folded.at(i);
        if (isApostrophe(c) && i > 0 && isVowel(folded.at(i - 1)) &&
            (i + 1 == folded.size() || !folded.at(i + 1).isLetterOrNumber()))
            continue;
        key += c;
    }
    return key;
}

QByteArray NameKey::foldUtf8(QByteArrayView name)
{
    QByteArray key;
    if (!foldAscii(name, key))
        return fold(QString::fromUtf8(name)).toUtf8();
    return key;
}

bool NameKey::foldAscii(QByteArrayView name, QByteArray &key)
{
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    // ASCII has nothing to decompose and folds to lower case; the apostrophe rule as above.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    key.resize(0);
    key.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if ((c == '\'' || c == '`') && i > 0 && isAsciiVowel(lower(name[i - 1])) &&
            (i + 1 == name.size() || !isAsciiLetterOrDigit(name[i + 1])))
            continue;
        key += lower(c);
    }
    return true;
}
