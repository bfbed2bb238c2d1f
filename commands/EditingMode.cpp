// SPDX-License-Identifier: GPL-3.0-or-later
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
    const std::optional<StoreError> error = trapError([this] {
        Data1.Recordset().Update(1, false);
        Command6->setVisible(false);
        Command2->setText(AddCaption);
        Command3->setText(EditCaption);
    });
    // Every refusal is told: a save that did not happen never looks like one that did. The
    // record and the typing stay pending, "Salva" shown.
    if (!error)
        return;
    if (error->Number() == StoreError::RequiredName)
        dialogs_.MsgBox(MissingNameText, Dialogs::Critical);
    else
        dialogs_.MsgBox(NotSavedText + QStringLiteral("\n\n") + reasonOf(*error),
                        Dialogs::Critical);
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
    captionsBeforeValidate_ = {Command2->text(), Command3->text()};
    Command6->setVisible(false);
    Command2->setText(AddCaption);
    Command3->setText(EditCaption);
}

void Form1::SaveFailed(const StoreError &error, ValidateAction action)
{
    // The request that raised Validate does not happen: the window takes back the adding or
    // editing look it had, "Salva" shown, so that the user can mend and save, or cancel.
    // Typing with no adding or editing begun gets the look of what the store holds pending.
    auto [add, edit] = captionsBeforeValidate_;
    if (add == AddCaption && edit == EditCaption) {
        const TableRecordset &recordset = Data1.Recordset();
        if (recordset.editMode() == TableRecordset::EditMode::Adding ||
            !recordset.hasCurrentRecord())
            add = CancelCaption;
        else
            edit = CancelCaption;
    }
    Command2->setText(add);
    Command3->setText(edit);
    Command6->setVisible(true);

    QString text = error.Number() == StoreError::RequiredName
                       ? MissingNameText
                       : NotSavedText + QStringLiteral("\n\n") + reasonOf(error);
    if (action == ValidateAction::Unload)
        text += QStringLiteral("\n\nLa finestra resta aperta: salvare o annullare le modifiche, "
                               "poi uscire di nuovo.");
    dialogs_.MsgBox(text, Dialogs::Critical);
}

namespace {

const QString ChangedElsewhere =
    QStringLiteral("Un'altra copia del programma, o un altro programma, ");

// A text as the question quotes it: whole, unless too long for a box.
QString quoted(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("(vuoto)");
    constexpr int Longest = 80;
    return QLatin1Char('"') +
           (text.size() > Longest ? text.left(Longest - 1) + QChar(0x2026) : text) +
           QLatin1Char('"');
}

} // namespace

bool Form1::KeepDeletedRecord()
{
    const QString text =
        ChangedElsewhere +
        QStringLiteral("ha eliminato questo record dopo che è stato mostrato qui.\n\nSalvarlo di "
                       "nuovo con i dati di questa finestra?\n\nNo: le modifiche fatte qui "
                       "vengono annullate.");
    return dialogs_.MsgBox(text, Dialogs::Question + Dialogs::YesNo, Caption()) == Dialogs::Yes;
}

bool Form1::KeepOwnValues(const QList<FieldMerge::Conflict> &conflicts)
{
    QStringList fields;
    for (const FieldMerge::Conflict &conflict : conflicts)
        fields << QStringLiteral("%1: qui %2, nell'altra versione %3")
                      .arg(AddressRecord::FieldNames[conflict.field], quoted(conflict.ours),
                           quoted(conflict.theirs));
    const QString text =
        ChangedElsewhere +
        QStringLiteral("ha modificato questo record dopo che è stato mostrato qui. Le modifiche "
                       "agli altri campi, di qui e dell'altra versione, vengono salvate; %1 "
                       "cambiato in modo diverso nelle due versioni:\n\n%2\n\nTenere %3 di "
                       "questa finestra?\n\nNo: %4 dell'altra versione.")
            .arg(conflicts.size() == 1 ? QStringLiteral("questo campo invece è stato")
                                       : QStringLiteral("questi campi invece sono stati"),
                 fields.join(QLatin1Char('\n')),
                 conflicts.size() == 1 ? QStringLiteral("il valore") : QStringLiteral("i valori"),
                 conflicts.size() == 1 ? QStringLiteral("resta il valore")
                                       : QStringLiteral("restano i valori"));
    return dialogs_.MsgBox(text, Dialogs::Question + Dialogs::YesNo, Caption()) == Dialogs::Yes;
}
