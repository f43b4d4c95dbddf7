#pragma once

// capture palmprint|vein|joint -o FILE: one image from the terminal's
// cameras, saved as PNG or RAW.

namespace ctl {

struct Call;

int captureImage(Call& c);

} // namespace ctl
