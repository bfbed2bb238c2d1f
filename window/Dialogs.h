// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

class NameSuggestions;

// The program's modal boxes. Every message and question goes through here, so the real window
// shows Qt dialogs and the tests answer from a script.
class Dialogs
{
public:
    // Styles: icon plus buttons, added together.
    enum Style : int {
        OkOnly = 0,
        YesNo = 4,
        Critical = 16,
        Question = 32,
        Exclamation = 48,
        Information = 64,
    };
    // Answers.
    enum Answer : short { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

    virtual ~Dialogs() = default;

    // A message box; with no title it shows the program's title.
    virtual short MsgBox(const QString &prompt, int style,
                         const std::optional<QString> &title = std::nullopt) = 0;
    // An input box with an empty entry field: the typed text exactly as typed, or the empty
    // text when the user cancels. With suggestions, a list under the field offers names while
    // the user types; picking one puts it in the field.
    virtual QString InputBox(const QString &prompt, const QString &title,
                             NameSuggestions *suggestions = nullptr) = 0;
};
