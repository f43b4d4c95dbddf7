#pragma once

// What the preview timer fetches (the preview controller's state) and how
// often: the Video Control toggles, Get Palm Height and Enroll Palm, which
// starts the palm vein preview.

namespace app::preview {

constexpr int kIntervalMs = 10;
constexpr int kTofIntervalMs = 100;

// The job the preview timer runs.
enum class State {
    Idle = 0, // none: the timer is stopped
    Rgb = 1, // the palmprint camera
    Ir = 2, // the palm vein camera
    Mix = 3, // both cameras, one joint frame
    Tof = 10, // the palm height
};

} // namespace app::preview
