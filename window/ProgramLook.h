// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program's typeface: the form's small sans serif of the design, and the same family for
// everything else the program shows (message boxes, Trova, menus), so that a system whose
// default sans serif resolves to a monospace face never shows one.
namespace ProgramLook {

// The form's family; where that face is missing, the metric-compatible sans serif that stands
// in for Arial (Liberation Sans, the package's dependency) is used.
QString formFamily();
// Sets the application's font to the form's family at the platform's usual size. Needs the
// QApplication.
void apply();

} // namespace ProgramLook
