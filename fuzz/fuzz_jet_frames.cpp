// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as what the Jet reader process sends back, fed in pieces of
// every size.
#include "../formats/JetFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    JetFrameParser parser;
    ContactRecord record;
    try {
        const size_t step = size > 0 ? data[0] % 17 + 1 : 1;
        for (size_t at = 0; at < size; at += step) {
            parser.feed(QByteArray(reinterpret_cast<const char *>(data) + at,
                                   qsizetype(std::min(step, size - at))));
            while (parser.next(record) != JetFrameParser::Event::NeedMore) {
            }
        }
    } catch (const JetFrameParser::Broken &) {
    } catch (const JetFrameParser::Refused &) {
    }
    return 0;
}
