// SPDX-License-Identifier: GPL-3.0-or-later
#include "VdirWriter.h"

#include "VCardWriter.h"

#include <QDir>
#include <QSaveFile>

VdirWriter::VdirWriter(QString folder, int version) : folder_(std::move(folder)), version_(version)
{
    if (!QDir().mkpath(folder_))
        throw FormatError(QStringLiteral("impossibile creare la cartella %1.").arg(folder_));
}

void VdirWriter::write(const ContactRecord &record)
{
    const QString path = QDir(folder_).filePath(record.uid + QStringLiteral(".vcf"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FormatError(
            QStringLiteral("impossibile scrivere %1: %2").arg(path, file.errorString()));
    VCardWriter(file, version_).write(record);
    if (!file.commit())
        throw FormatError(
            QStringLiteral("impossibile scrivere %1: %2").arg(path, file.errorString()));
}
