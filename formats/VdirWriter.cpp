#include "VdirWriter.h"

#include "VCardWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

VdirWriter::VdirWriter(QString folder, int version, const QString &bookIdentity)
    : folder_(std::move(folder)), version_(version),
      listPath_(QDir(folder_).filePath(QStringLiteral(".agenda-%1.elenco").arg(bookIdentity)))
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
    written_ << QFileInfo(path).fileName();
}

qint64 VdirWriter::finish()
{
    QStringList before;
    QFile list(listPath_);
    if (!QFileInfo(listPath_).isSymLink() && list.open(QIODevice::ReadOnly)) {
        // A name that is not a plain file name of the folder is nothing this writer wrote.
        for (const QByteArray &name : list.readAll().split('\n')) {
            const QString file = QString::fromUtf8(name.trimmed());
            if (file.endsWith(QLatin1StringView(".vcf")) && !file.contains(u'/') &&
                !file.startsWith(u'.'))
                before << file;
        }
        list.close();
    }
    const QSet<QString> now(written_.cbegin(), written_.cend());
    qint64 removed = 0;
    for (const QString &file : before) {
        const QString path = QDir(folder_).filePath(file);
        const QFileInfo info(path);
        if (now.contains(file) || !info.isFile() || info.isSymLink())
            continue;
        if (QFile::remove(path))
            ++removed;
    }
    QSaveFile saved(listPath_);
    if (!saved.open(QIODevice::WriteOnly) || !saved.write(written_.join(u'\n').toUtf8() + '\n') ||
        !saved.commit())
        throw FormatError(
            QStringLiteral("impossibile scrivere %1: %2").arg(listPath_, saved.errorString()));
    return removed;
}
