// The window against the simulator process, offscreen:
// - the live preview (joint and palm vein) for a number of frames, in frames
//   per second beside the same run's timer-only rate (the 10 ms timer
//   re-armed after each tick, nothing fetched);
// - Get User List with 500 and with 5 000 users: the time from the click to
//   the last line, and how it grows.
//
// Usage: bench_ui [--short]

#include "Measure.h"
#include "SimProcess.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs the event loop until `done` or `limitMs`; false on the limit.
template <typename F> bool spinUntil(F done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

double timerOnlyFps(int frames, Qt::TimerType type)
{
    QTimer timer;
    timer.setTimerType(type);
    int ticks = 0;
    QElapsedTimer t;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 10)
            t.start();
        timer.start(10);
    });
    timer.start(10);
    spinUntil([&] { return ticks >= frames + 10; }, 60000);
    timer.stop();
    return frames / (double(t.nsecsElapsed()) / 1e9);
}

void connectWindow(MainWindow& w, quint16 port)
{
    w.findChild<QLineEdit*>("ipEdit")->setText("127.0.0.1");
    w.findChild<QSpinBox*>("portSpin")->setValue(port);
    w.findChild<QLineEdit*>("watchPortEdit")->setText("0");
    w.findChild<QPushButton*>("openBtn")->click();
    if (w.findChild<QPushButton*>("openBtn")->text() != "Refresh Connect") {
        std::fprintf(stderr, "bench: the window did not connect\n");
        std::exit(2);
    }
}

double previewFps(MainWindow& w, const char* button, int frames)
{
    QTimer* timer = w.findChild<QTimer*>("updateTimer");
    int ticks = 0;
    QElapsedTimer t;
    const auto c = QObject::connect(timer, &QTimer::timeout, [&] {
        if (++ticks == 10)
            t.start();
    });
    QPushButton* b = w.findChild<QPushButton*>(button);
    b->click();
    const bool ok = spinUntil([&] { return ticks >= frames + 10; }, 120000);
    const double fps = frames / (double(t.nsecsElapsed()) / 1e9);
    b->click();
    QObject::disconnect(c);
    if (!ok) {
        std::fprintf(stderr, "bench: the %s preview stopped after %d frames:\n%s\n", button, ticks,
            qPrintable(w.findChild<QTextEdit*>("infoText")->toPlainText().right(400)));
        std::exit(2);
    }
    return fps;
}

double userListSeconds(int users)
{
    SimProcess sim({ "--users", QString::number(users), "--max-users", QString::number(users) });
    MainWindow w;
    w.show();
    connectWindow(w, sim.port());
    QTextEdit* log = w.findChild<QTextEdit*>("infoText");
    log->clear();
    QPushButton* b = w.findChild<QPushButton*>("getUserListBtn");
    if (!b) {
        std::fprintf(stderr, "bench: no Get User List button\n");
        std::exit(2);
    }
    QElapsedTimer t;
    t.start();
    b->click();
    const double s = double(t.nsecsElapsed()) / 1e9;
    const int lines = log->document()->blockCount();
    if (lines < users) {
        std::fprintf(stderr, "bench: Get User List showed %d lines for %d users\n", lines, users);
        std::exit(2);
    }
    return s;
}

} // namespace

int main(int argc, char* argv[])
{
    bench::setUpEnvironment();
    const bool shortRun = bench::shortRun(argc, argv);
    QApplication app(argc, argv);
    const int frames = shortRun ? 60 : 300;

    {
        SimProcess sim;
        MainWindow w;
        w.show();
        connectWindow(w, sim.port());
        // The timer-only rate uses a timer of the same kind as the preview's.
        const Qt::TimerType type = w.findChild<QTimer*>("updateTimer")->timerType();
        const double timerFps = timerOnlyFps(frames, type);
        const double mixFps = previewFps(w, "showMixBtn", frames);
        const double irFps = previewFps(w, "showIrBtn", frames);
        const double timerFps2 = timerOnlyFps(frames, type);
        const double base = (timerFps + timerFps2) / 2;
        std::printf("timer only (10 ms, re-armed)  %7.2f fps   (%.2f before, %.2f after)\n", base,
            timerFps, timerFps2);
        std::printf("joint preview                 %7.2f fps   ratio %.3f   (goal >= 0.85)\n",
            mixFps, mixFps / base);
        std::printf("palm vein preview             %7.2f fps   ratio %.3f   (goal >= 0.87)\n",
            irFps, irFps / base);
    }

    const int small = shortRun ? 100 : 500;
    const int large = shortRun ? 1000 : 5000;
    const double t1 = userListSeconds(small);
    const double t2 = userListSeconds(large);
    std::printf("Get User List %5d users      %8.3f s\n", small, t1);
    std::printf(
        "Get User List %5d users      %8.3f s   growth %.2f for 10x the users   (goal <= 12)\n",
        large, t2, t2 / t1);
    return 0;
}
