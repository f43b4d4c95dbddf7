#pragma once

// Wakes the event loop at the exact end of a timer's interval.
//
// Qt 5 rounds the time an idle event loop sleeps up to whole milliseconds,
// so a 10 ms timer started at an arbitrary moment fires up to 1 ms late
// (0.5 ms on average) whenever the loop goes idle before it is due. Arming
// this alongside the timer puts a kernel timer with the exact deadline into
// the loop's poll set: the loop wakes when the timer is due and the timer
// fires in that same pass. The timer itself still decides what happens.
// Without timerfd (not Linux) arming does nothing.

#include <QObject>

class QSocketNotifier;

namespace app {

class TimerWake : public QObject
{
    Q_OBJECT
public:
    explicit TimerWake(QObject* parent = nullptr);
    ~TimerWake() override;

    // Wakes the loop `ms` milliseconds from now; a new call replaces the last.
    void armIn(int ms);
    void disarm();

private:
    void drain();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace app
