#pragma once

#include "ContactWriter.h"

#include <QString>
#include <QStringList>

// A folder with one vCard file per record, named after the card's UID, as khard and vdirsyncer
// keep an address book. A file of the same name is replaced, so exporting again updates the
// folder; the cards a book wrote there before, for records it no longer has, are removed. Which
// files a book wrote is listed in a hidden file of the folder named by the book's identity, so
// no other file, another book's cards among them, is ever touched.
class VdirWriter : public ContactWriter
{
public:
    // Makes the folder when it is missing; throws FormatError when it cannot.
    VdirWriter(QString folder, int version, const QString &bookIdentity);
    void write(const ContactRecord &record) override;
    // After the last card: removes this book's cards of records gone since its last export and
    // lists the cards written now. Gives how many were removed.
    qint64 finish();

    // The file of the card with this UID in the folder.
    static QString fileNameOf(const QString &uid);

private:
    QString folder_;
    int version_;
    QString listPath_;
    QStringList written_;
};
