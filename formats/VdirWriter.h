// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactWriter.h"

#include <QString>
#include <QStringList>

// A folder with one vCard file per record, named after the card's UID, as khard and vdirsyncer
// keep an address book. A file of the same name is replaced, so exporting again updates the
// folder; the cards a book wrote there before, for records it no longer has, are removed. Which
// files a book wrote is listed in a hidden file of the folder named by the book's identity, so
// no other file, another book's cards among them, is ever touched. Every file is made relative to
// the folder's own descriptor, under a temporary name, never through a link, and renamed inside
// the folder: a link planted among the cards is replaced, never written through, and nothing is
// written outside the folder.
class VdirWriter : public ContactWriter
{
public:
    // Makes the folder when it is missing; throws FormatError when it cannot.
    VdirWriter(QString folder, int version, const QString &bookIdentity);
    ~VdirWriter() override;
    VdirWriter(const VdirWriter &) = delete;
    VdirWriter &operator=(const VdirWriter &) = delete;

    void write(const ContactRecord &record) override;
    // After the last card: removes this book's cards of records gone since its last export and
    // lists the cards written now. Gives how many were removed.
    qint64 finish();

    // The file of the card with this UID in the folder.
    static QString fileNameOf(const QString &uid);

private:
    void removeLeftovers();
    // Writes the bytes to the name inside the folder, by a locked temporary file and a rename.
    void writeInFolder(const QString &name, const QByteArray &bytes);
    QStringList listedBefore() const;

    QString folder_;
    int version_;
    int folderDescriptor_ = -1;
    QString listName_;
    QStringList written_;
};
