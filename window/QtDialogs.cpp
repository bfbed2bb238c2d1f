// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtDialogs.h"

#include "../store/NameSuggestions.h"
#include "../store/StoreError.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>

namespace {

QMessageBox::Icon iconFor(int style)
{
    switch (style & 0x70) {
    case Dialogs::Critical:
        return QMessageBox::Critical;
    case Dialogs::Question:
        return QMessageBox::Question;
    case Dialogs::Exclamation:
        return QMessageBox::Warning;
    case Dialogs::Information:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

short QtDialogs::MsgBox(const QString &prompt, int style, const std::optional<QString> &title)
{
    QMessageBox box(iconFor(style), title.value_or(QCoreApplication::applicationName()), prompt,
                    QMessageBox::NoButton, parent_);
    QPushButton *first = nullptr;
    QPushButton *yes = nullptr;
    if ((style & 0x7) == YesNo) {
        // Neither button takes a rejecting role: the question has no Cancel, so Esc and the
        // title bar's close button answer nothing and the user must choose Yes or No.
        first = yes = box.addButton(QStringLiteral("Sì"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("No"), QMessageBox::AcceptRole);
    } else {
        first = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    }
    // The first button is the default, so Enter answers with it.
    box.setDefaultButton(first);
    box.exec();
    if (!yes)
        return Ok;
    return box.clickedButton() == yes ? Yes : No;
}

QString QtDialogs::InputBox(const QString &prompt, const QString &title,
                            NameSuggestions *suggestions)
{
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Annulla"));
    dialog.setInputMode(QInputDialog::TextInput);
    if (suggestions)
        offerSuggestions(dialog, *suggestions);
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

void QtDialogs::offerSuggestions(QInputDialog &dialog, NameSuggestions &suggestions)
{
    auto *edit = dialog.findChild<QLineEdit *>();
    if (!edit)
        return;
    auto *model = new QStringListModel(&dialog);
    // The list is already chosen and ordered by the store: the completer shows it as it is.
    auto *completer = new QCompleter(model, &dialog);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setMaxVisibleItems(10);
    edit->setCompleter(completer);
    // The pass through the names inside the book goes on a stretch at a time between key
    // presses, so typing never waits for it.
    auto *further = new QTimer(&dialog);
    further->setInterval(0);
    auto show = [=](const QStringList &names) {
        if (names == model->stringList())
            return;
        model->setStringList(names);
        if (names.isEmpty())
            completer->popup()->hide();
        else if (edit->hasFocus())
            completer->complete();
    };
    // Suggestions are a help, never a hindrance: a book that cannot be read just now (busy,
    // damaged) offers none, and the typed name is still found as typed.
    QObject::connect(further, &QTimer::timeout, &dialog, [=, &suggestions] {
        try {
            if (!suggestions.searchFurther())
                further->stop();
            show(suggestions.names());
        } catch (const StoreError &) {
            further->stop();
        }
    });
    QObject::connect(edit, &QLineEdit::textEdited, &dialog, [=, &suggestions](const QString &text) {
        try {
            show(suggestions.start(text));
            further->start();
        } catch (const StoreError &) {
            further->stop();
            show({});
        }
    });
}
