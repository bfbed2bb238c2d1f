// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../formats/ContactSource.h"
#include "../formats/FormatError.h"

#include <memory>

// Reads every record a source gives. A file the reader refuses (FormatError) is an answer; a
// crash, a hang or a sanitizer's report is a finding.
template <typename Make> void readAll(Make &&make)
{
    try {
        std::unique_ptr<ContactSource> source = make();
        ContactRecord record;
        while (source->next(record)) {
        }
    } catch (const FormatError &) {
    }
}
