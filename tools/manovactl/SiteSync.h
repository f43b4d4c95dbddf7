#pragma once

// records sync on a site: every terminal's serial number is read first, and
// two terminals that report the same one are both refused, never stored as
// one terminal; the others are synced, each checking its serial again on the
// connection it syncs over.

#include <QVector>

namespace ctl {

struct SiteCall;

namespace site {
struct Terminal;
}

int siteSync(const SiteCall& c, const QVector<site::Terminal>& chosen, int jobs);

} // namespace ctl
