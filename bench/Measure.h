#pragma once

// Timing and resource figures for the benchmarks: medians of repeated runs,
// minor page faults and CPU time from getrusage, peak and present resident
// memory.

#include <QByteArray>
#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace bench {

struct Usage
{
    long minflt = 0;
    double cpuUs = 0;
    long maxRssKb = 0;
};

inline Usage usageNow()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    Usage u;
    u.minflt = ru.ru_minflt;
    u.cpuUs = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + double(ru.ru_utime.tv_usec)
        + double(ru.ru_stime.tv_usec);
    u.maxRssKb = ru.ru_maxrss;
    return u;
}

// The process's resident memory now, in KiB (from /proc/self/statm).
inline long rssKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures
{
    double medianUs = 0;
    double faultsPerRun = 0;
    double cpuUsPerRun = 0;
};

// Runs `f` `warmup` times unmeasured, then `count` times measured; `f`
// returns false on failure, which ends the benchmark.
template <typename F> Figures measure(int warmup, int count, F f)
{
    for (int i = 0; i < warmup; ++i)
        f();
    std::vector<double> times;
    times.reserve(size_t(count));
    const Usage before = usageNow();
    QElapsedTimer t;
    for (int i = 0; i < count; ++i) {
        t.start();
        if (!f()) {
            std::fprintf(stderr, "bench: a run failed\n");
            std::exit(2);
        }
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    const Usage after = usageNow();
    Figures r;
    r.medianUs = median(times);
    r.faultsPerRun = double(after.minflt - before.minflt) / count;
    r.cpuUsPerRun = (after.cpuUs - before.cpuUs) / count;
    return r;
}

// Before the application object: offscreen, and quiet unless the caller
// chose logging rules of its own.
inline void setUpEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
}

// Whether the command line asks for the short run that CI uses.
inline bool shortRun(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            return true;
    }
    return false;
}

// The poll sleep of the link's waits, measured in the same run.
inline Figures sleepFigures(int count)
{
    return measure(5, count, [] {
        usleep(1000);
        return true;
    });
}

} // namespace bench
