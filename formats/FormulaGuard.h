// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Spreadsheets run a CSV cell that begins with "=", "+", "-" or "@" (and some also one that
// begins with a tab or a carriage return) as a formula. Our CSV files put an apostrophe before
// such a cell, the common way to have it shown as text, and before a cell that begins with an
// apostrophe itself, so that reading our own files back takes exactly one apostrophe away.
class FormulaGuard
{
public:
    static QString neutralised(const QString &cell);
    // The cell as it was before neutralised(): only for files with our own header.
    static QString restored(const QString &cell);
};
