// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Truth values as they pass between the store and the window (Save, NoMatch, DataChanged).
constexpr short TrueValue = -1;
constexpr short FalseValue = 0;
