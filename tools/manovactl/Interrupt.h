#pragma once

// SIGINT and SIGTERM for the time of one long command (listen, records
// export): the handler only notes the signal and writes a byte to a socket
// pair, and the event loop, also the one inside a command's wait, calls
// `onSignal`. The command then ends as at any other end: files put in place or
// removed, output flushed. Without an Interrupt a signal ends the program.

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace ctl {

class Interrupt
{
public:
    explicit Interrupt(std::function<void()> onSignal);
    // Puts the default handlers back.
    ~Interrupt();

    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    // False when the socket pair could not be made (the signals then keep
    // their default action).
    bool isActive() const { return m_notifier != nullptr; }
    // The signal that came (SIGINT or SIGTERM), 0 while none did; set by the
    // handler itself, so it is known before the event loop runs.
    static int received();
    // The exit code of a command that a signal ended: 128 + its number.
    static int exitCode() { return 128 + received(); }
    // "SIGINT" or "SIGTERM".
    static const char* name();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onSignal;
};

} // namespace ctl
