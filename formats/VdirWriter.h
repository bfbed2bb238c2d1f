#pragma once

#include "ContactWriter.h"

#include <QString>

// A folder with one vCard file per record, named after the card's UID, as khard and vdirsyncer
// keep an address book. A file of the same name is replaced, so exporting again updates the
// folder.
class VdirWriter : public ContactWriter
{
public:
    // Makes the folder when it is missing; throws FormatError when it cannot.
    VdirWriter(QString folder, int version);
    void write(const ContactRecord &record) override;

    // The file of the card with this UID in the folder.
    static QString fileNameOf(const QString &uid);

private:
    QString folder_;
    int version_;
};
