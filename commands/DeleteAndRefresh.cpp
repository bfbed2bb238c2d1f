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
    const int number = runTrapped([this] { Data1.Refresh(); });
    if (number == StoreError::MethodNotApplicable)
        dialogs_.MsgBox(QStringLiteral("Operazione non consentita."), Dialogs::Critical);
}
