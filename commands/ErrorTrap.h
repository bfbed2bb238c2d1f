#pragma once

#include "../store/StoreError.h"

// A handler's error trap: runs the steps it covers and gives the number of the error that
// stopped them, or 0 when they all ran. The handler then tests the number, in both cases.
template <typename Steps> int runTrapped(Steps &&steps)
{
    try {
        steps();
    } catch (const StoreError &error) {
        return error.Number();
    }
    return 0;
}
