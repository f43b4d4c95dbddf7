#pragma once

// What the preview timer fetches (the preview controller's state) and how
// often: the Video Control toggles, Get Palm Height and Enroll Palm, which
// starts the palm vein preview.

namespace app::preview {

constexpr int kIntervalMs = 10;
constexpr int kTofIntervalMs = 100;
constexpr int kStateRgb = 1;
constexpr int kStateIr = 2;
constexpr int kStateMix = 3;
constexpr int kStateTof = 10;

} // namespace app::preview
