// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContactFileOffer.h"
#include "Dialogs.h"
#include "Form1.h"

#include <QDir>

void Form1::Form_Load()
{
    // The address book sits beside the program file, whatever the current directory, unless
    // the command line chose another.
    Data1.setDatabaseName(bookPath_.isEmpty()
                              ? programFolder_ + QDir::separator() + QStringLiteral("Agenda.mdb")
                              : bookPath_);
}

void Form1::Command7_Click()
{
    // Closing goes the ordinary way, so the store raises Validate before the window goes.
    close();
}

void Form1::Label6_Click()
{
    dialogs_.MsgBox(QStringLiteral("QuindoloAgenda1_0 versione 1.00\n"
                                   "Agenda elettronica degli indirizzi.\n\n"
                                   "By www.quindolo.example"),
                    Dialogs::Information, QStringLiteral("About"));
}

void Form1::offerContacts(const QString &file, const QString &intoBook)
{
    run([&] {
        if (ContactFileOffer(dialogs_, intoBook).run(Data1.DatabaseName(), file))
            Data1.Refresh();
    });
}
