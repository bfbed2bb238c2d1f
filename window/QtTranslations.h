// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCoreApplication;

// Qt's own Italian texts (context menus of the text boxes, standard buttons).
class QtTranslations
{
public:
    // False when Qt's Italian translation is not installed; the program then runs with Qt's
    // English texts for those few words.
    static bool install(QCoreApplication &app);
};
