#pragma once

// qr list, qr add and qr remove: the QR codes the terminal accepts. qr clear
// is a line of the table.

namespace ctl {

struct Call;

int qrList(Call& c);
int qrAdd(Call& c);
int qrRemove(Call& c);

} // namespace ctl
