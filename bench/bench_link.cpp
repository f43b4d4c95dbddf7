// Image exchange through CmdClient side by side with a raw blocking POSIX
// client of our own, against the same simulator process, on loopback:
// median latency, minor page faults and CPU time per exchange, and the same
// run's usleep(1000) median. Figures are printed, never asserted.
//
// Usage: bench_link [--short]

#include "BenchSim.h"
#include "Measure.h"
#include "RawClient.h"
#include "link/CmdClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

using bench::Figures;
using bench::measure;

// The label is padded to 28 characters, so the figures of successive rows line up as long as no
// label is longer.
void row(const char* what, const Figures& f)
{
    std::printf("%-28s median %9.1f us   minor faults/exchange %7.2f   cpu/exchange %8.1f us\n",
        what, f.medianUs, f.faultsPerRun, f.cpuUsPerRun);
}

} // namespace

int main(int argc, char* argv[])
{
    bench::setUpEnvironment();
    const bool shortRun = bench::shortRun(argc, argv);
    QCoreApplication app(argc, argv);
    const int warmup = 5;
    const int count = shortRun ? 20 : 200;

    SimProcess sim(bench::simPath());
    bench::startSim(sim);
    std::printf("simulator on 127.0.0.1:%u, %d exchanges after %d warm-up ones\n", sim.port(),
        count, warmup);

    // Taken with the same count as the exchanges; its median is added to the raw client's in the
    // two (sleep + raw) ratios below.
    const Figures sleep = bench::sleepFigures(count);
    row("usleep(1000)", sleep);

    RawClient raw(sim.port());
    const Figures rawRgb
        = measure(warmup, count, [&] { return raw.exchange(wire::Op::GetRgbImg); });
    row("raw client  getRgbImg", rawRgb);
    const Figures rawMix
        = measure(warmup, count, [&] { return raw.exchange(wire::Op::GetMixImg); });
    row("raw client  getMixImg", rawMix);

    CmdClient client;
    if (!client.connectDevice("127.0.0.1", sim.port()))
        return 2;
    // Both buffers are allocated and zero-filled before any measuring, so neither the allocation
    // nor the first touch of their pages is counted in an exchange. The two CmdClient runs share
    // rgb, each exchange overwriting the last image.
    std::vector<uchar> rgb(wire::kImgBytes), ir(wire::kImgBytes);
    const Figures cmdRgb = measure(warmup, count, [&] { return client.getRgbImg(rgb.data()); });
    row("CmdClient   getRgbImg", cmdRgb);
    const Figures cmdMix
        = measure(warmup, count, [&] { return client.getMixImg(rgb.data(), ir.data()); });
    row("CmdClient   getMixImg", cmdMix);

    std::printf(
        "ratio getRgbImg CmdClient / raw              %6.2f\n", cmdRgb.medianUs / rawRgb.medianUs);
    std::printf(
        "ratio getMixImg CmdClient / raw              %6.2f\n", cmdMix.medianUs / rawMix.medianUs);
    // The divisor allows for one usleep(1000) on top of the raw exchange. With a sleep median of
    // 1060 us, a raw one of 400 and a CmdClient one of 1606, this prints 1.10, where the plain
    // ratio above prints 4.01 (1606 / 400 = 4.015).
    std::printf("ratio getMixImg CmdClient / (sleep + raw)    %6.2f   (goal <= 1.3)\n",
        cmdMix.medianUs / (sleep.medianUs + rawMix.medianUs));
    std::printf("ratio getRgbImg CmdClient / (sleep + raw)    %6.2f\n",
        cmdRgb.medianUs / (sleep.medianUs + rawRgb.medianUs));
    // The divisor is held at 1 us or more, so a raw run whose CPU time measures as zero cannot
    // divide by zero: 2.0 us against 0.4 prints 2.00, not 5.00.
    std::printf("cpu ratio getMixImg CmdClient / raw          %6.2f   (goal <= 3)\n",
        cmdMix.cpuUsPerRun / std::max(1.0, rawMix.cpuUsPerRun));
    std::printf(
        "minor faults/exchange getMixImg CmdClient    %6.2f   (goal <= 5)\n", cmdMix.faultsPerRun);
    return 0;
}
