#pragma once

// listen on a site: one listening port for every chosen terminal. Every
// terminal's IPv4 address is known before any is told to send there; a
// delivery from any other address is refused and counted. A terminal that
// could not be told is tried again at growing intervals, and one that
// connects again after its connection ended (a reboot) is told again.

#include <QVector>

namespace ctl {

struct SiteCall;

namespace site {
struct Terminal;
}

int siteListen(const SiteCall& c, const QVector<site::Terminal>& chosen, int jobs);

} // namespace ctl
