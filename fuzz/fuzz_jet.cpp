// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a Jet file, read the way the program reads one: by the reader
// process, whose frames this process checks. Whatever the file does to libmdb there, here it is
// at most a FormatError.
#include "../formats/JetChildSource.h"
#include "ReadAll.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir *folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir;
    folder = &dir;
    JetChildSource::setReaderProgram(QStringLiteral(AGENDA_JET_READER));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = folder->filePath(QStringLiteral("Agenda.mdb"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    readAll([&] { return std::make_unique<JetChildSource>(path); });
    return 0;
}
