/*
 * On Linux a monotonic timerfd is watched by a QSocketNotifier, so its expiry makes the event loop
 * wake. armIn() sets a single expiry, and the notifier then calls drain(), which reads the count
 * so that the descriptor stops being readable. Without a descriptor both armIn() and disarm() do
 * nothing.
 */
#include "app/panels/TimerWake.h"

#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace app {

TimerWake::TimerWake(QObject* parent)
    : QObject(parent)
{
#ifdef Q_OS_LINUX
    m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TimerWake::drain);
    }
#endif
}

TimerWake::~TimerWake()
{
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        // The notifier goes first, so that it never watches a closed descriptor.
        delete m_notifier;
        ::close(m_fd);
    }
#endif
}

void TimerWake::armIn(int ms)
{
#ifdef Q_OS_LINUX
    // Zero must not get through: an all-zero it_value disarms a timerfd.
    if (m_fd < 0 || ms <= 0)
        return;
    itimerspec spec {};
    spec.it_value.tv_sec = ms / 1000;
    // The remainder in nanoseconds: 1500 ms gives 1 s and 500000000 ns.
    spec.it_value.tv_nsec = long(ms % 1000) * 1000000L;
    timerfd_settime(m_fd, 0, &spec, nullptr);
#else
    Q_UNUSED(ms);
#endif
}

void TimerWake::disarm()
{
#ifdef Q_OS_LINUX
    if (m_fd < 0)
        return;
    // An all-zero setting stops the timer. An expiry that has already happened is then drained, so
    // that it causes no late wake-up.
    itimerspec spec {};
    timerfd_settime(m_fd, 0, &spec, nullptr);
    drain();
#endif
}

void TimerWake::drain()
{
#ifdef Q_OS_LINUX
    // Only the wake-up matters; the expiry count is read to clear it.
    std::uint64_t expiries = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &expiries, sizeof expiries);
#endif
}

} // namespace app
