// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtDialogs.h"

#include "../store/NameSuggestions.h"
#include "../store/StoreError.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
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
                    QMessageBox::NoButton, owner());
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

QWidget *QtDialogs::owner() const
{
    // A box over a window not yet shown (the questions asked while the book opens) would stand
    // where that window will be, in the corner: with no owner it stands in the screen's centre.
    return parent_ && parent_->isVisible() ? parent_ : nullptr;
}

QString QtDialogs::InputBox(const QString &prompt, const QString &title,
                            NameSuggestions *suggestions)
{
    QInputDialog dialog(owner());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Annulla"));
    dialog.setInputMode(QInputDialog::TextInput);
    if (suggestions)
        offerSuggestions(dialog, *suggestions);
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

namespace {

// The text of one suggestion: the name, and how many records bear it when more than one.
QString suggestionText(const NameSuggestions::Suggestion &suggestion)
{
    if (suggestion.count < 2)
        return suggestion.name;
    return QStringLiteral("%1  (%2 contatti)").arg(suggestion.name).arg(suggestion.count);
}

// Enter on the open list answers the box with what the field shows (a name the user moved to
// with the arrows is already there): one Enter finds. Esc is left to the completer, which closes
// the list; a second Esc cancels the box.
class ListKeys : public QObject
{
public:
    ListKeys(QInputDialog &dialog, QAbstractItemView &popup)
        : QObject(&dialog), dialog_(dialog), popup_(popup)
    {
        popup.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &popup_ || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        popup_.hide();
        dialog_.accept();
        return true;
    }

private:
    QInputDialog &dialog_;
    QAbstractItemView &popup_;
};

} // namespace

void QtDialogs::offerSuggestions(QInputDialog &dialog, NameSuggestions &suggestions)
{
    auto *edit = dialog.findChild<QLineEdit *>();
    if (!edit)
        return;
    // Each row shows the name with its count and holds the name alone, which the field takes.
    auto *model = new QStandardItemModel(&dialog);
    // The list is already chosen and ordered by the store: the completer shows it as it is. It
    // is driven from here rather than by the field, so that it opens where it hides no button.
    auto *completer = new QCompleter(model, &dialog);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setMaxVisibleItems(10);
    completer->setWidget(edit);
    QAbstractItemView *popup = completer->popup();
    new ListKeys(dialog, *popup);
    const auto take = [edit](const QModelIndex &index) {
        edit->setText(index.data(Qt::UserRole).toString());
    };
    QObject::connect(completer, qOverload<const QModelIndex &>(&QCompleter::highlighted), edit,
                     take);
    QObject::connect(completer, qOverload<const QModelIndex &>(&QCompleter::activated), edit, take);
    // The pass through the names inside the book goes on a stretch at a time between key
    // presses, so typing never waits for it.
    auto *further = new QTimer(&dialog);
    further->setInterval(0);
    auto show = [=, &dialog](const QList<NameSuggestions::Suggestion> &names) {
        bool sameNames = model->rowCount() == names.size();
        for (int row = 0; sameNames && row < model->rowCount(); ++row)
            sameNames = model->item(row)->data(Qt::UserRole).toString() == names[row].name;
        if (sameNames) {
            // Counts that arrive later change the texts in place, keeping the user's place.
            for (int row = 0; row < model->rowCount(); ++row)
                model->item(row)->setText(suggestionText(names[row]));
            return;
        }
        model->clear();
        for (const NameSuggestions::Suggestion &name : names) {
            auto *item = new QStandardItem(suggestionText(name));
            item->setData(name.name, Qt::UserRole);
            item->setEditable(false);
            model->appendRow(item);
        }
        if (names.isEmpty()) {
            popup->hide();
        } else if (edit->hasFocus()) {
            // Below the whole box, so OK and Annulla stay in sight; the completer puts it above
            // the field instead where the screen ends.
            const int toBottom = dialog.height() - edit->mapTo(&dialog, QPoint(0, 0)).y();
            completer->complete(QRect(0, 0, edit->width(), toBottom));
        }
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
