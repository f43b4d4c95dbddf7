// Memory of a log under a long stream of pushed lines: floods of 400 000
// lines through hintlog::append into a log made as the window makes it
// (hintlog::newLog, the application font), and the same log with undo left
// on. Prints the process's resident memory before, after 1 and after 3
// floods, side by side, and where the height bound first trims each log:
// the lines it held and the lines the trim removed. Each log runs in a
// process of its own (this program started again, both at once), so that
// neither inherits the other's heap.
//
// Usage: bench_logmemory [--short]

#include "Measure.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/AppLook.h"

#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kFloods = 3;
constexpr char kChildOption[] = "--flood-log";

struct Run
{
    long rssKb[kFloods + 1] = {}; // before the first flood, then after each
    int blocks = 0; // lines the log keeps at the end
    int trimAt = 0; // lines in the log when the height bound first trimmed it
    int trimRemoved = 0; // lines that first trim removed
    double secondsPerFlood = 0;
};

// One process: floods the log `floods` times with `lines` lines each.
Run floodLog(bool undo, int lines)
{
    QWidget window;
    QTextEdit* log = hintlog::newLog(&window, QStringLiteral("infoText"));
    if (undo)
        log->setUndoRedoEnabled(true);
    window.show();
    QCoreApplication::processEvents();
    Run run;
    run.rssKb[0] = bench::rssKb();
    QElapsedTimer t;
    t.start();
    for (int f = 1; f <= kFloods; ++f) {
        for (int i = 0; i < lines; ++i) {
            const int before = log->document()->blockCount();
            hintlog::append(
                log, QStringLiteral("Data In:recognized user %1 at door 3, palm").arg(i % 5000));
            const int after = log->document()->blockCount();
            // An empty log holds one empty block, which the first line fills.
            if (run.trimAt == 0 && before > 1 && after <= before) {
                run.trimAt = before + 1;
                run.trimRemoved = before + 1 - after;
            }
            // The window paints between pushes; a burst of them shares one pass.
            if (i % 100 == 99)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        run.rssKb[f] = bench::rssKb();
    }
    run.secondsPerFlood = double(t.nsecsElapsed()) / 1e9 / kFloods;
    run.blocks = log->document()->blockCount();
    return run;
}

// Starts one log in a process of its own.
void startFloodLog(QProcess& p, bool undo, int lines)
{
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
        { kChildOption, undo ? "undo" : "plain", QString::number(lines) });
}

// Waits for a process of startFloodLog and reads its figures back.
Run floodLogFigures(QProcess& p)
{
    Run run;
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "bench: the flood process failed\n");
        std::exit(2);
    }
    const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).simplified().split(' ');
    if (f.size() != kFloods + 5) {
        std::fprintf(stderr, "bench: the flood process printed no figures\n");
        std::exit(2);
    }
    for (int i = 0; i <= kFloods; ++i)
        run.rssKb[i] = f[i].toLong();
    run.blocks = f[kFloods + 1].toInt();
    run.secondsPerFlood = f[kFloods + 2].toDouble();
    run.trimAt = f[kFloods + 3].toInt();
    run.trimRemoved = f[kFloods + 4].toInt();
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    bench::setUpEnvironment();
    const bool shortRun = bench::shortRun(argc, argv);
    QApplication app(argc, argv);
    look::applyAppFont();

    if (argc == 4 && std::strcmp(argv[1], kChildOption) == 0) {
        const Run run = floodLog(std::strcmp(argv[2], "undo") == 0, std::atoi(argv[3]));
        for (long kb : run.rssKb)
            std::printf("%ld ", kb);
        std::printf(
            "%d %.3f %d %d\n", run.blocks, run.secondsPerFlood, run.trimAt, run.trimRemoved);
        return 0;
    }

    const int lines = shortRun ? 20000 : 400000;
    QProcess plainProcess, undoProcess;
    startFloodLog(plainProcess, false, lines);
    startFloodLog(undoProcess, true, lines);
    const Run plain = floodLogFigures(plainProcess);
    const Run undo = floodLogFigures(undoProcess);
    std::printf("log memory: floods of %d lines through hintlog::append, resident memory\n", lines);
    std::printf("                       the window's log    undo left on\n");
    const char* rows[] = { "before", "after 1 flood", "after 2 floods", "after 3 floods" };
    for (int i = 0; i <= kFloods; ++i)
        std::printf("%-20s %10.1f MB %14.1f MB\n", rows[i], plain.rssKb[i] / 1024.0,
            undo.rssKb[i] / 1024.0);
    for (int from : { 1, kFloods - 1 })
        std::printf("%-20s %+10.1f MB %+14.1f MB\n",
            qPrintable(QStringLiteral("flood %1 -> %2").arg(from).arg(kFloods)),
            (plain.rssKb[kFloods] - plain.rssKb[from]) / 1024.0,
            (undo.rssKb[kFloods] - undo.rssKb[from]) / 1024.0);
    std::printf("%-20s %10d    %14d\n", "lines kept", plain.blocks, undo.blocks);
    std::printf("%-20s %10.1f s  %14.1f s\n", "time per flood", plain.secondsPerFlood,
        undo.secondsPerFlood);
    std::printf("%-20s %10d    %14d\n", "first trim at lines", plain.trimAt, undo.trimAt);
    std::printf("%-20s %10d    %14d\n", "lines it removed", plain.trimRemoved, undo.trimRemoved);
    std::printf("%-20s %10.1f %%  %14.1f %%\n", "share removed",
        plain.trimAt ? 100.0 * plain.trimRemoved / plain.trimAt : 0.0,
        undo.trimAt ? 100.0 * undo.trimRemoved / undo.trimAt : 0.0);
    std::printf("goal: the window's log flat once its height bound trims it (flood 2 -> 3)\n");
    return 0;
}
