// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class Dialogs;

// A file of contacts opened with the program (a .vcf from the file manager): the program says
// how many contacts the file holds, asks whether to bring them into the book, imports them as
// `agenda-tool import` does (the same records skipped as duplicates, the same report) and says
// how it went. Nothing is written unless the user answers Sì.
class ContactFileOffer
{
public:
    // intoBook is how the question names the book: "nell'agenda personale".
    ContactFileOffer(Dialogs &dialogs, QString intoBook);

    // True when records were added, so the window shows them.
    bool run(const QString &book, const QString &file);

private:
    void failed(const QString &file, const QString &reason);

    Dialogs &dialogs_;
    QString intoBook_;
};
