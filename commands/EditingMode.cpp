#include "../store/TableRecordset.h"
#include "../store/TruthValue.h"
#include "../window/BoundTextBox.h"
#include "../window/Dialogs.h"
#include "../window/Form1.h"
#include "Captions.h"
#include "ErrorTrap.h"

#include <QPushButton>

// The editing mode is the captions of Command2 and Command3 and whether "Salva" shows; no
// variable holds it. Each handler changes them only after its store request has returned, so it
// wins over what Data1_Validate set during the request.

void Form1::Command2_Click()
{
    if (Command2->text() == AddCaption) {
        Data1.Recordset().AddNew();
        Command2->setText(CancelCaption);
        Command6->setVisible(true);
    } else {
        Data1.Recordset().CancelUpdate(1);
        Command6->setVisible(false);
        Command2->setText(AddCaption);
    }
}

void Form1::Command3_Click()
{
    if (Command3->text() == EditCaption) {
        Data1.Recordset().Edit();
        Command3->setText(CancelCaption);
        Command6->setVisible(true);
    } else {
        Data1.Recordset().CancelUpdate(1);
        Command6->setVisible(false);
        Command3->setText(EditCaption);
    }
}

void Form1::Command6_Click()
{
    const int number = runTrapped([this] {
        Data1.Recordset().Update(1, false);
        Command6->setVisible(false);
        Command2->setText(AddCaption);
        Command3->setText(EditCaption);
    });
    if (number == StoreError::RequiredName)
        dialogs_.MsgBox(MissingNameText, Dialogs::Critical);
}

void Form1::Data1_Validate(short & /*Action*/, short &Save)
{
    if (Save == TrueValue) {
        const QString caption = Caption();
        const short answer = dialogs_.MsgBox(QStringLiteral("Salvare le modifiche apportate?"),
                                             Dialogs::Question + Dialogs::YesNo, caption);
        if (answer == Dialogs::No) {
            Text1->setDataChanged(FalseValue);
            Text2->setDataChanged(FalseValue);
            Text3->setDataChanged(FalseValue);
            Text4->setDataChanged(FalseValue);
        }
    }
    Command6->setVisible(false);
    Command2->setText(AddCaption);
    Command3->setText(EditCaption);
}
