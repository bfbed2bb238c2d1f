#include "VdirWriter.h"

#include "VCardWriter.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

VdirWriter::VdirWriter(QString folder, int version) : folder_(std::move(folder)), version_(version)
{
    if (!QDir().mkpath(folder_))
        throw FormatError(QStringLiteral("impossibile creare la cartella %1.").arg(folder_));
}

QString VdirWriter::fileNameOf(const QString &uid)
{
    // A UID a card brought may be any text: only one made of plain letters, digits and a few
    // marks names its file as it is; any other gets a name made from it, which can never reach
    // outside the folder or hide as a dot file.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9@._+-]{0,127}$"));
    if (plain.match(uid).hasMatch())
        return uid + QStringLiteral(".vcf");
    return QUuid::createUuidV5(QUuid(), uid).toString(QUuid::WithoutBraces) +
           QStringLiteral(".vcf");
}

void VdirWriter::write(const ContactRecord &record)
{
    const QString path = QDir(folder_).filePath(fileNameOf(record.uid));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FormatError(
            QStringLiteral("impossibile scrivere %1: %2").arg(path, file.errorString()));
    VCardWriter(file, version_).write(record);
    if (!file.commit())
        throw FormatError(
            QStringLiteral("impossibile scrivere %1: %2").arg(path, file.errorString()));
}
