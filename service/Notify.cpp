/*
 * Sends the service's state to systemd as newline-separated assignments, with status text
 * flattened to one line first.
 */
#include "service/Notify.h"

#include <systemd/sd-daemon.h>

namespace service {

namespace {

QByteArray statusField(const QString& status)
{
    QByteArray line = status.toUtf8();
    for (char& c : line) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes of multi-byte UTF-8 characters are 0x80 or above and pass unchanged.
        if (u < 0x20 || u == 0x7f)
            c = ' ';
    }
    return "STATUS=" + line;
}

bool send(const QByteArray& message)
{
    // sd_notify gives 0 without a socket and a negative number on failure, so only a positive
    // result counts as sent.
    return sd_notify(0, message.constData()) > 0;
}

} // namespace

bool notifyReady(const QString& status)
{
    return send(status.isEmpty() ? QByteArray("READY=1") : "READY=1\n" + statusField(status));
}

bool notifyReloading()
{
    return send("RELOADING=1");
}

bool notifyStopping()
{
    return send("STOPPING=1");
}

bool notifyWatchdog()
{
    return send("WATCHDOG=1");
}

bool notifyStatus(const QString& status)
{
    return send(statusField(status));
}

std::chrono::microseconds watchdogTimeout()
{
    uint64_t usec = 0;
    return std::chrono::microseconds(sd_watchdog_enabled(0, &usec) > 0 ? usec : 0);
}

} // namespace service
