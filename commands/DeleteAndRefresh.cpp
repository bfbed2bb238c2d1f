// SPDX-License-Identifier: GPL-3.0-or-later
#include "../store/TableRecordset.h"
#include "../window/Dialogs.h"
#include "../window/Form1.h"
#include "ErrorTrap.h"

void Form1::Command4_Click()
{
    const short answer = dialogs_.MsgBox(QStringLiteral("Eliminare i dati correnti?"),
                                         Dialogs::Question + Dialogs::YesNo, Caption());
    if (answer == Dialogs::Yes) {
        Data1.Recordset().Delete();
        Data1.Recordset().MovePrevious();
    }
}

void Form1::Command5_Click()
{
    const std::optional<StoreError> error = trapError([this] { Data1.Refresh(); });
    if (!error)
        return;
    if (error->Number() == StoreError::MethodNotApplicable)
        dialogs_.MsgBox(QStringLiteral("Operazione non consentita."), Dialogs::Critical);
    // A busy, read-only or full file is told, like every refusal of that kind; other failures
    // are dropped and the record set in use goes on.
    else if (error->isForeseen())
        dialogs_.MsgBox(QStringLiteral("Operazione non eseguita.\n\n") + reasonOf(*error),
                        Dialogs::Critical);
}
