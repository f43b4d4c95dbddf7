#pragma once

// qr list, qr add, qr remove and qr clear: the QR codes the terminal accepts.

namespace ctl {

struct Call;

int qrList(Call& c);
int qrAdd(Call& c);
int qrRemove(Call& c);
int qrClear(Call& c);

} // namespace ctl
