// SPDX-License-Identifier: GPL-3.0-or-later
#include "../store/NameSuggestions.h"
#include "../store/TableRecordset.h"
#include "../window/Dialogs.h"
#include "../window/Form1.h"

void Form1::Command1_Click()
{
    // The name goes to the store exactly as typed; only the empty text (Cancel) stops here.
    // While the user types, names of the book are offered; one picked is found as typed.
    NameSuggestions suggestions(Data1.Recordset().walk());
    const QString name = dialogs_.InputBox(QStringLiteral("Immettere il nome da ricercare:"),
                                           QStringLiteral("Ricerca nell'agenda"), &suggestions);
    if (name.isEmpty())
        return;
    Data1.Recordset().setIndex(QStringLiteral("Nome"));
    Data1.Recordset().Seek(QStringLiteral("="), name);
    if (Data1.Recordset().NoMatch() == 0)
        return;
    Data1.Recordset().MoveFirst();
    Data1.Refresh();
    dialogs_.MsgBox(QStringLiteral("Nome non trovato."), Dialogs::Information, Caption());
}
