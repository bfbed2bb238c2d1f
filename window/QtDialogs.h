// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dialogs.h"

class QInputDialog;
class QWidget;

// The boxes as the user sees them: QMessageBox and QInputDialog with Italian buttons.
class QtDialogs : public Dialogs
{
public:
    void setParentWindow(QWidget *parent) { parent_ = parent; }

    short MsgBox(const QString &prompt, int style,
                 const std::optional<QString> &title = std::nullopt) override;
    QString InputBox(const QString &prompt, const QString &title,
                     NameSuggestions *suggestions = nullptr) override;

private:
    QWidget *owner() const;
    static void offerSuggestions(QInputDialog &dialog, NameSuggestions &suggestions);

    QWidget *parent_ = nullptr;
};
