#pragma once

// The service manager's notifications (systemd's sd_notify(3)): a service
// of Type=notify says READY once it listens, WATCHDOG from its event loop,
// STATUS with a one-line summary, RELOADING and READY around a reload and
// STOPPING when it stops. Each function is true when the message was sent,
// false when the process was not started with a notification socket
// (NOTIFY_SOCKET unset) or the send failed; the service runs on either way.

#include <QString>

#include <chrono>

namespace service {

bool notifyReady(const QString& status = {});
bool notifyReloading();
bool notifyStopping();
bool notifyWatchdog();
// Control characters become spaces: a status is one line and never a
// further assignment ("STATUS=a\nREADY=1").
bool notifyStatus(const QString& status);

// The watchdog time-out the manager set for this process (WATCHDOG_USEC, for
// WATCHDOG_PID when that is set), or zero when there is none; a service pings
// at half of it.
std::chrono::microseconds watchdogTimeout();

} // namespace service
