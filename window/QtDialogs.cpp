// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtDialogs.h"

#include "FindBox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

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

QtDialogs::QtDialogs() = default;

QtDialogs::~QtDialogs() = default;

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
    if (!findBox_ || findBox_->owner() != owner())
        findBox_ = std::make_unique<FindBox>(owner());
    return findBox_->ask(prompt, title, suggestions);
}
