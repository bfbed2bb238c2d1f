// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactWriter.h"

#include <QString>

// A folder with one vCard file per record, named after the card's UID, as khard and vdirsyncer
// keep an address book. A file of the same name is replaced, so exporting again updates the
// folder. Every file is made relative to the folder's own descriptor, under a temporary name,
// never through a link, and renamed inside the folder: a link planted among the cards is
// replaced, never written through, and nothing is written outside the folder.
class VdirWriter : public ContactWriter
{
public:
    // Makes the folder when it is missing; throws FormatError when it cannot.
    VdirWriter(QString folder, int version);
    ~VdirWriter() override;
    VdirWriter(const VdirWriter &) = delete;
    VdirWriter &operator=(const VdirWriter &) = delete;

    void write(const ContactRecord &record) override;

    // The file name of a card: its UID, with anything that could leave the folder or hide the
    // file replaced.
    static QString fileName(const QString &uid);

private:
    void removeLeftovers();

    QString folder_;
    int version_;
    int folderDescriptor_ = -1;
};
