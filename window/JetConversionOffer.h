// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class Dialogs;
class QWidget;

// The start-up step for an address book left by an older Windows program in the Jet/ACE
// format: the program asks to convert it into its own format, and does so with a progress
// window, or ends leaving the file as it is.
class JetConversionOffer
{
public:
    JetConversionOffer(Dialogs &dialogs, QWidget *window);

    // Runs before the store opens the book at path. False when the book is not to be opened:
    // the user answered No, or the conversion failed and the user has been told why; the file is
    // then untouched. True otherwise, also when there was nothing to convert.
    bool run(const QString &path);

private:
    Dialogs &dialogs_;
    QWidget *window_;
};
