#pragma once

// remote-enroll start and remote-enroll fetch: an enrollment whose images
// and features are fetched to this machine.

namespace ctl {

struct Call;

int remoteStart(Call& c);
int remoteFetch(Call& c);

} // namespace ctl
