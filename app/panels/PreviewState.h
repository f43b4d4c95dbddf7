#pragma once

// What the preview timer fetches (imgUpdateState) and how often; shared by
// the Video Control panel and Enroll Palm, which starts the palm vein preview.

namespace preview {

constexpr int kIntervalMs = 10;
constexpr int kTofIntervalMs = 100;
constexpr int kStateRgb = 1;
constexpr int kStateIr = 2;
constexpr int kStateMix = 3;
constexpr int kStateTof = 10;

} // namespace preview
