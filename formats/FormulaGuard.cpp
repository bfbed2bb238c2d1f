// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormulaGuard.h"

#include <algorithm>

namespace {

const QChar Apostrophe = QLatin1Char('\'');

// A phone number as people write it ("+39 055 2233445", "-1", "(02) 1234.567"): a formula of
// nothing but numbers can call nothing, and an apostrophe would stay in every reader's copy.
bool phoneLike(const QString &cell)
{
    return std::all_of(cell.cbegin(), cell.cend(), [](QChar c) {
        return c.isDigit() || QStringLiteral(" +-()./").contains(c);
    });
}

bool needsGuard(const QString &cell)
{
    return !cell.isEmpty() && QStringLiteral("=+-@\t\r'").contains(cell.front()) &&
           !phoneLike(cell);
}

} // namespace

QString FormulaGuard::neutralised(const QString &cell)
{
    return needsGuard(cell) ? Apostrophe + cell : cell;
}

QString FormulaGuard::restored(const QString &cell)
{
    return cell.startsWith(Apostrophe) ? cell.mid(1) : cell;
}
