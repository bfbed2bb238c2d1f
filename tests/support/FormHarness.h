// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../../window/Form1.h"
#include "ScriptedDialogs.h"
#include "TempAgenda.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

// The real window on a temporary address book, driven with real clicks and keys.
class FormHarness
{
public:
    explicit FormHarness(const QList<QStringList> &records = {});

    template <typename T = QWidget> T *control(const char *name) const
    {
        return form->findChild<T *>(QLatin1String(name));
    }
    QLineEdit *box(const char *name) const { return control<QLineEdit>(name); }
    // Clicks a control as the user would; false when it is hidden or disabled and cannot be
    // clicked.
    bool click(const char *name) const;
    // Replaces a box's text by typing, as the user would.
    void type(const char *name, const QString &text) const;
    // What the four boxes show, Text1 to Text4.
    QStringList shown() const;
    // The mode indicators as "Command2 caption|Command3 caption|shown or hidden".
    QString mode() const;

    TempAgenda agenda;
    ScriptedDialogs dialogs;
    std::unique_ptr<Form1> form;
    bool loaded = false;
};

// The window caption, title of the record commands' boxes.
inline const QString WindowCaption =
    QStringLiteral("QuindoloAgenda Elettronica               By www.quindolo.example");
