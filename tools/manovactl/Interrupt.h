#pragma once

// SIGINT and SIGTERM for the time of one long command (listen, records
// export, a site's run): the handler only notes the signal and writes a byte
// to a socket pair, and the event loop, also the one inside a command's wait,
// calls `onSignal`. The command then ends as at any other end: files put in
// place or removed, output flushed. Without an Interrupt a signal ends the
// program.
//
// The first Interrupt takes the signals; one made while it lives, on any
// thread (a terminal of a site on its own thread), is told through it: its
// `onSignal` runs on the thread that made it, in that thread's event loop.

#include <QSocketNotifier>

#include <functional>
#include <memory>

class QObject;

namespace ctl {

class Interrupt
{
public:
    explicit Interrupt(std::function<void()> onSignal);
    // Puts the default handlers back (the first one), or stops being told.
    ~Interrupt();

    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    // False when the socket pair could not be made (the signals then keep
    // their default action).
    bool isActive() const { return m_notifier != nullptr || m_context != nullptr; }
    // The signal that came (SIGINT or SIGTERM), 0 while none did; set by the
    // handler itself, so it is known before the event loop runs.
    static int received();
    // The exit code of a command that a signal ended: 128 + its number.
    static int exitCode() { return 128 + received(); }
    // "SIGINT" or "SIGTERM".
    static const char* name();

private:
    void tellOthers();

    std::unique_ptr<QSocketNotifier> m_notifier; // the first one
    std::unique_ptr<QObject> m_context; // one told through the first, on its thread
    std::function<void()> m_onSignal;
};

} // namespace ctl
