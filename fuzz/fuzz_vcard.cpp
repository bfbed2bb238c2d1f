// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a vCard file.
#include "../formats/InputLines.h"
#include "../formats/VCardReader.h"
#include "ReadAll.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    InputLines lines(buffer);
    readAll([&] { return std::make_unique<VCardReader>(lines); });
    return 0;
}
