// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormulaGuard.h"

namespace {

const QChar Apostrophe = QLatin1Char('\'');

bool needsGuard(const QString &cell)
{
    // A cell that already begins with an apostrophe gets one more, so "'x" is written as "''x" and
    // restored() returns "'x".
    return !cell.isEmpty() && QStringLiteral("=+-@\t\r'").contains(cell.front());
}

} // namespace

QString FormulaGuard::neutralised(const QString &cell)
{
    return needsGuard(cell) ? Apostrophe + cell : cell;
}

QString FormulaGuard::restored(const QString &cell)
{
    // Takes away one leading apostrophe, whether or not neutralised() added it.
    return cell.startsWith(Apostrophe) ? cell.mid(1) : cell;
}
