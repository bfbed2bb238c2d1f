// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramLook.h"

#include <QApplication>
#include <QFont>

QString ProgramLook::formFamily()
{
    const QString family = QStringLiteral("MS Sans Serif");
    if (QFont::substitutes(family).isEmpty())
        QFont::insertSubstitutions(family, {QStringLiteral("Liberation Sans"),
                                            QStringLiteral("Arimo"), QStringLiteral("Arial")});
    return family;
}

void ProgramLook::apply()
{
    // The size stays the desktop's: dialogs and menus are read, not laid out in twips.
    QFont font = QApplication::font();
    font.setFamilies({formFamily()});
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
}
