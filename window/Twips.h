// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

// Window positions and sizes are designed in twips: 15 twips make one pixel at 96 dots per
// inch, and Qt's device-independent pixels scale them on denser screens.
constexpr int TwipsPerPixel = 15;

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
                 height / TwipsPerPixel);
}
