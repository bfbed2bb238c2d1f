// SPDX-License-Identifier: GPL-3.0-or-later
#include "FindBox.h"

#include "../store/StoreError.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>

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

FindBox::FindBox(QWidget *owner) : owner_(owner), dialog_(new QInputDialog(owner))
{
    dialog_->setOkButtonText(QStringLiteral("OK"));
    dialog_->setCancelButtonText(QStringLiteral("Annulla"));
    dialog_->setInputMode(QInputDialog::TextInput);
    edit_ = dialog_->findChild<QLineEdit *>();
    // Each row shows the name with its count and holds the name alone, which the field takes.
    model_ = new QStandardItemModel(dialog_);
    // The list is already chosen and ordered by the store: the completer shows it as it is. It
    // is driven from here rather than by the field, so that it opens where it hides no button.
    completer_ = new QCompleter(model_, dialog_);
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setMaxVisibleItems(10);
    completer_->setWidget(edit_);
    popup_ = completer_->popup();
    new ListKeys(*dialog_, *popup_);
    const auto take = [this](const QModelIndex &index) {
        edit_->setText(index.data(Qt::UserRole).toString());
    };
    connect(completer_, qOverload<const QModelIndex &>(&QCompleter::highlighted), this, take);
    connect(completer_, qOverload<const QModelIndex &>(&QCompleter::activated), this, take);
    further_.setInterval(0);
    connect(&further_, &QTimer::timeout, this, &FindBox::searchFurther);
    connect(edit_, &QLineEdit::textEdited, this, &FindBox::typed);
}

FindBox::~FindBox()
{
    delete dialog_;
}

QString FindBox::ask(const QString &prompt, const QString &title, NameSuggestions *suggestions)
{
    dialog_->setWindowTitle(title);
    dialog_->setLabelText(prompt);
    dialog_->setTextValue(QString());
    show({});
    suggestions_ = suggestions;
    const bool accepted = dialog_->exec() == QDialog::Accepted;
    suggestions_ = nullptr;
    further_.stop();
    show({});
    return accepted ? dialog_->textValue() : QString();
}

// Suggestions are a help, never a hindrance: a book that cannot be read just now (busy,
// damaged) offers none, and the typed name is still found as typed.
void FindBox::typed(const QString &text)
{
    if (!suggestions_)
        return;
    try {
        show(suggestions_->start(text));
        further_.start();
    } catch (const StoreError &) {
        further_.stop();
        show({});
    }
}

void FindBox::searchFurther()
{
    if (!suggestions_) {
        further_.stop();
        return;
    }
    try {
        if (!suggestions_->searchFurther())
            further_.stop();
        show(suggestions_->names());
    } catch (const StoreError &) {
        further_.stop();
    }
}

void FindBox::show(const QList<NameSuggestions::Suggestion> &names)
{
    bool sameNames = model_->rowCount() == names.size();
    for (int row = 0; sameNames && row < model_->rowCount(); ++row)
        sameNames = model_->item(row)->data(Qt::UserRole).toString() == names[row].name;
    if (sameNames) {
        // Counts that arrive later change the texts in place, keeping the user's place.
        for (int row = 0; row < model_->rowCount(); ++row)
            model_->item(row)->setText(suggestionText(names[row]));
        return;
    }
    model_->clear();
    for (const NameSuggestions::Suggestion &name : names) {
        auto *item = new QStandardItem(suggestionText(name));
        item->setData(name.name, Qt::UserRole);
        item->setEditable(false);
        model_->appendRow(item);
    }
    if (names.isEmpty()) {
        popup_->hide();
    } else if (edit_->hasFocus()) {
        // Below the whole box, so OK and Annulla stay in sight; the completer puts it above the
        // field instead where the screen ends.
        const int toBottom = dialog_->height() - edit_->mapTo(dialog_, QPoint(0, 0)).y();
        completer_->complete(QRect(0, 0, edit_->width(), toBottom));
    }
}
