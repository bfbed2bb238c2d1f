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
