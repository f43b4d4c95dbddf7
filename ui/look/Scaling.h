#pragma once

// How the window scales on a high-DPI screen, the same with Qt 5 and Qt 6.
// Qt 6 always scales, by the desktop's Xft.dpi against 96 (1 where the X
// server sets no Xft.dpi); the Qt 5 build is set to do the same, where Qt 5
// alone would not scale at all, or would scale by the monitor's physical DPI.
// The factor is rounded to a whole number (RoundPreferFloor: from 1.75 up to
// 2, below that 1), so the fixed pixel layout of the window stays sharp.

namespace look {

// Call before the QApplication is created.
void setScalingPolicy();

} // namespace look
