// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../store/StoreError.h"

#include <optional>

// A handler's error trap: runs the steps it covers and gives the error that stopped them, or
// nothing when they all ran. The handler then tests it, in both cases.
template <typename Steps> std::optional<StoreError> trapError(Steps &&steps)
{
    try {
        steps();
    } catch (const StoreError &error) {
        return error;
    }
    return std::nullopt;
}

// The same, giving only the error's number: 0 when the steps all ran.
template <typename Steps> int runTrapped(Steps &&steps)
{
    const std::optional<StoreError> error = trapError(std::forward<Steps>(steps));
    return error ? error->Number() : 0;
}
