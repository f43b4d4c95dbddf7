// The window against the simulator process, offscreen:
// - the live preview (joint and palm vein) for a number of frames, in frames
//   per second beside the same run's timer-only rate (the 10 ms timer
//   re-armed after each tick, nothing fetched), in rounds, under an event
//   loop that blocks between events as the program's does;
// - the process's CPU time per preview frame (getrusage over the frames);
// - Get User List with 500 and with 5 000 users: the time from the click to
//   the last line, and how it grows, in 15 rounds.
//
// Usage: bench_ui [--short]

#include "BenchSim.h"
#include "Measure.h"
#include "app/MainWindow.h"
#include "app/panels/TimerWake.h"
#include "ui/look/AppLook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Runs a real event loop, as the program's own does: it blocks between events
// instead of polling. `quitter` gets a function that ends the loop.
template <typename Setup> bool runLoop(Setup setup, int limitMs)
{
    QEventLoop loop;
    bool done = false;
    setup([&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return done;
}

// The timer alone: re-armed with 10 ms on every tick and nothing fetched.
// With `wake` it is armed the way the preview arms its timer.
double timerOnlyFps(int frames, Qt::TimerType type, bool wake)
{
    QTimer timer;
    timer.setTimerType(type);
    app::TimerWake alarm;
    int ticks = 0;
    QElapsedTimer t;
    runLoop(
        [&](auto quit) {
            QObject::connect(&timer, &QTimer::timeout, [&, quit] {
                if (++ticks == 10)
                    t.start();
                if (ticks == frames + 10) {
                    quit();
                    return;
                }
                timer.start(10);
                if (wake)
                    alarm.armIn(10);
            });
            timer.start(10);
        },
        60000);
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

struct Preview
{
    double fps = 0;
    double cpuMsPerFrame = 0; // the process's CPU time over the frames, per frame
};

Preview previewFps(MainWindow& w, const char* button, int frames)
{
    QTimer* timer = w.findChild<QTimer*>("updateTimer");
    QPushButton* b = w.findChild<QPushButton*>(button);
    int ticks = 0;
    QElapsedTimer t;
    bench::Usage before, after;
    QMetaObject::Connection c;
    const bool ok = runLoop(
        [&](auto quit) {
            c = QObject::connect(timer, &QTimer::timeout, [&, quit] {
                if (++ticks == 10) {
                    t.start();
                    before = bench::usageNow();
                }
                if (ticks == frames + 10) {
                    after = bench::usageNow();
                    quit();
                }
            });
            b->click();
        },
        120000);
    Preview p;
    p.fps = frames / (double(t.nsecsElapsed()) / 1e9);
    p.cpuMsPerFrame = (after.cpuUs - before.cpuUs) / 1000.0 / frames;
    b->click();
    QObject::disconnect(c);
    if (!ok) {
        std::fprintf(stderr, "bench: the %s preview stopped after %d frames:\n%s\n", button, ticks,
            qPrintable(w.findChild<QTextEdit*>("infoText")->toPlainText().right(400)));
        std::exit(2);
    }
    return p;
}

double userListSeconds(int users)
{
    SimProcess sim(bench::simPath());
    bench::startSim(
        sim, { "--users", QString::number(users), "--max-users", QString::number(users) });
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
    look::applyAppFont(); // the window's font, as the user list is laid out in it
    const int frames = shortRun ? 60 : 300;

    {
        SimProcess sim(bench::simPath());
        bench::startSim(sim);
        MainWindow w;
        w.show();
        connectWindow(w, sim.port());
        // Rounds of: the timer alone (armed as the preview arms its own), the
        // joint preview, the palm vein preview. Each ratio is taken against
        // its own round's timer-only rate; the medians are the figures.
        const Qt::TimerType type = w.findChild<QTimer*>("updateTimer")->timerType();
        const int rounds = shortRun ? 1 : 5;
        std::vector<double> base, plain, mix, ir, mixRatio, irRatio, mixCpu, irCpu;
        for (int r = 0; r < rounds; ++r) {
            base.push_back(timerOnlyFps(frames, type, true));
            plain.push_back(timerOnlyFps(frames, type, false));
            const Preview joint = previewFps(w, "showMixBtn", frames);
            const Preview vein = previewFps(w, "showIrBtn", frames);
            mix.push_back(joint.fps);
            ir.push_back(vein.fps);
            mixCpu.push_back(joint.cpuMsPerFrame);
            irCpu.push_back(vein.cpuMsPerFrame);
            mixRatio.push_back(mix.back() / base.back());
            irRatio.push_back(ir.back() / base.back());
            std::printf("round %d: timer only %.2f fps (plain QTimer %.2f), joint %.2f (%.3f, "
                        "%.2f ms CPU a frame), palm vein %.2f (%.3f, %.2f ms)\n",
                r + 1, base.back(), plain.back(), mix.back(), mixRatio.back(), mixCpu.back(),
                ir.back(), irRatio.back(), irCpu.back());
        }
        auto lowest
            = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
        auto highest
            = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
        std::printf("medians over %d rounds of %d frames, event loop blocking between events; "
                    "CPU: the process's user and system time over the frames, per frame:\n",
            rounds, frames);
        std::printf("timer only (10 ms, re-armed)  %7.2f fps   (plain QTimer without the wake-up: "
                    "%.2f)\n",
            bench::median(base), bench::median(plain));
        std::printf("joint preview                 %7.2f fps   ratio %.3f (lowest %.3f, goal >= "
                    "0.85 in every round)   CPU %.2f ms a frame (highest %.2f, goal <= 1.0)\n",
            bench::median(mix), bench::median(mixRatio), lowest(mixRatio), bench::median(mixCpu),
            highest(mixCpu));
        std::printf("palm vein preview             %7.2f fps   ratio %.3f (lowest %.3f, goal >= "
                    "0.87 in every round)   CPU %.2f ms a frame (highest %.2f, goal <= 1.0)\n",
            bench::median(ir), bench::median(irRatio), lowest(irRatio), bench::median(irCpu),
            highest(irCpu));
    }

    const int small = shortRun ? 100 : 500;
    const int large = shortRun ? 1000 : 5000;
    // Side by side in rounds, each in a window of its own as a user opens one;
    // the figure is the median of the rounds' ratios, which a slower or faster
    // stretch of the machine moves less than the times themselves.
    const int rounds = shortRun ? 1 : 15;
    std::vector<double> smallS, largeS, growth;
    for (int r = 0; r < rounds; ++r) {
        smallS.push_back(userListSeconds(small));
        largeS.push_back(userListSeconds(large));
        growth.push_back(largeS.back() / smallS.back());
    }
    std::printf("Get User List %5d users      %8.3f s   (median of %d)\n", small,
        bench::median(smallS), rounds);
    std::printf("Get User List %5d users      %8.3f s   growth %.2f for 10x the users (rounds "
                "%.2f to %.2f)   (goal <= 12)\n",
        large, bench::median(largeS), bench::median(growth),
        *std::min_element(growth.begin(), growth.end()),
        *std::max_element(growth.begin(), growth.end()));
    return 0;
}
