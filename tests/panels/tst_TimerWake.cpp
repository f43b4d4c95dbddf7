// The preview's wake-up: an armed wake ends a blocked pass of the event loop,
// a disarmed one does not, and a timer armed with it fires in the pass that
// the wake ends.

#include "app/panels/TimerWake.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

class tst_TimerWake : public QObject
{
    Q_OBJECT

private slots:
    void wakeEndsBlockedPass();
    void disarmedWakeStaysQuiet();
    void timerFiresInTheWokenPass();
};

namespace {

// One blocking pass of the event loop, with a guard timer so that it cannot
// hang; returns the milliseconds it took.
qint64 blockingPass(int guardMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(guardMs);
    QElapsedTimer t;
    t.start();
    QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
    return t.elapsed();
}

} // namespace

void tst_TimerWake::wakeEndsBlockedPass()
{
#ifndef Q_OS_LINUX
    QSKIP("the wake-up needs timerfd");
#endif
    app::TimerWake wake;
    QCoreApplication::processEvents();
    wake.armIn(20);
    QVERIFY(blockingPass(5000) < 2500);
    // Armed again, it wakes again: the first expiry was cleared.
    wake.armIn(20);
    QVERIFY(blockingPass(5000) < 2500);
}

void tst_TimerWake::disarmedWakeStaysQuiet()
{
    app::TimerWake wake;
    QCoreApplication::processEvents();
    wake.armIn(20);
    wake.disarm();
    QVERIFY(blockingPass(300) >= 250);
}

void tst_TimerWake::timerFiresInTheWokenPass()
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    int fired = 0;
    connect(&timer, &QTimer::timeout, [&] { ++fired; });
    app::TimerWake wake;
    QCoreApplication::processEvents();
    timer.start(20);
    wake.armIn(20);
    // Busy past a fraction of a millisecond, as painting a frame would be.
    QElapsedTimer busy;
    busy.start();
    while (busy.nsecsElapsed() < 3300000) { }
    blockingPass(5000);
    QCOMPARE(fired, 1);
}

QTEST_GUILESS_MAIN(tst_TimerWake)
#include "tst_TimerWake.moc"
