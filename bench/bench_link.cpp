// Image exchange through CmdClient side by side with a raw blocking POSIX
// client of our own, against the same simulator process, on loopback:
// median latency, minor page faults and CPU time per exchange, and the same
// run's usleep(1000) median. Figures are printed, never asserted.
//
// Usage: bench_link [--short]

#include "SimProcess.h"
#include "link/CmdClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Usage {
    long minflt = 0;
    double cpuUs = 0;
};

Usage usageNow()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    Usage u;
    u.minflt = ru.ru_minflt;
    u.cpuUs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec
        + ru.ru_stime.tv_usec;
    return u;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
    double medianUs = 0;
    double faultsPerExchange = 0;
    double cpuUsPerExchange = 0;
};

// Runs `exchange` warm-up plus `count` times and measures each.
template <typename F> Figures measure(int warmup, int count, F exchange)
{
    for (int i = 0; i < warmup; ++i)
        exchange();
    std::vector<double> times;
    times.reserve(size_t(count));
    const Usage before = usageNow();
    QElapsedTimer t;
    for (int i = 0; i < count; ++i) {
        t.start();
        if (!exchange()) {
            std::fprintf(stderr, "bench: an exchange failed\n");
            std::exit(2);
        }
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    const Usage after = usageNow();
    Figures f;
    f.medianUs = median(times);
    f.faultsPerExchange = double(after.minflt - before.minflt) / count;
    f.cpuUsPerExchange = (after.cpuUs - before.cpuUs) / count;
    return f;
}

class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("bench: connect");
            std::exit(2);
        }
        m_buf.resize(1 << 20);
    }
    ~RawClient() { ::close(m_fd); }

    // One request of a bare 6-byte frame, then read exactly `replyBytes`.
    bool exchange(quint8 code, size_t replyBytes)
    {
        const unsigned char req[6] = {0xEA, 0xC5, 0, 0, 1, code};
        if (::write(m_fd, req, sizeof req) != ssize_t(sizeof req))
            return false;
        size_t got = 0;
        while (got < replyBytes) {
            const ssize_t n = ::read(m_fd, m_buf.data() + got, replyBytes - got);
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        return true;
    }

private:
    int m_fd = -1;
    std::vector<char> m_buf;
};

void row(const char* what, const Figures& f)
{
    std::printf("%-28s median %9.1f us   minor faults/exchange %7.2f   cpu/exchange %8.1f us\n", what,
        f.medianUs, f.faultsPerExchange, f.cpuUsPerExchange);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    const bool shortRun = app.arguments().contains("--short");
    const int warmup = 5;
    const int count = shortRun ? 20 : 200;

    SimProcess sim;
    std::printf("simulator on 127.0.0.1:%u, %d exchanges after %d warm-up ones\n", sim.port(), count,
        warmup);

    const Figures sleep = measure(warmup, count, [] {
        usleep(1000);
        return true;
    });
    row("usleep(1000)", sleep);

    RawClient raw(sim.port());
    const Figures rawRgb
        = measure(warmup, count, [&] { return raw.exchange(0x01, wire::kImgBytes + 5); });
    row("raw client  getRgbImg", rawRgb);
    const Figures rawMix
        = measure(warmup, count, [&] { return raw.exchange(0x03, wire::kMixBytes + 5); });
    row("raw client  getMixImg", rawMix);

    QTextEdit hint;
    CmdClient client(&hint);
    if (!client.connectDevice("127.0.0.1", sim.port()))
        return 2;
    std::vector<uchar> rgb(wire::kImgBytes), ir(wire::kImgBytes);
    const Figures cmdRgb = measure(warmup, count, [&] { return client.getRgbImg(rgb.data()); });
    row("CmdClient   getRgbImg", cmdRgb);
    const Figures cmdMix
        = measure(warmup, count, [&] { return client.getMixImg(rgb.data(), ir.data()); });
    row("CmdClient   getMixImg", cmdMix);

    std::printf("ratio getRgbImg CmdClient / raw              %6.2f\n",
        cmdRgb.medianUs / rawRgb.medianUs);
    std::printf("ratio getMixImg CmdClient / raw              %6.2f\n",
        cmdMix.medianUs / rawMix.medianUs);
    std::printf("ratio getMixImg CmdClient / (sleep + raw)    %6.2f   (goal <= 1.3)\n",
        cmdMix.medianUs / (sleep.medianUs + rawMix.medianUs));
    std::printf("ratio getRgbImg CmdClient / (sleep + raw)    %6.2f\n",
        cmdRgb.medianUs / (sleep.medianUs + rawRgb.medianUs));
    std::printf("cpu ratio getMixImg CmdClient / raw          %6.2f   (goal <= 3)\n",
        cmdMix.cpuUsPerExchange / std::max(1.0, rawMix.cpuUsPerExchange));
    std::printf("minor faults/exchange getMixImg CmdClient    %6.2f   (goal <= 5)\n",
        cmdMix.faultsPerExchange);
    return 0;
}
