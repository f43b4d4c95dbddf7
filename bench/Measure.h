#pragma once

// Timing and resource figures for the benchmarks: medians of repeated runs,
// minor page faults and CPU time from getrusage, peak and present resident
// memory.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

// The number after `field` ("VmHWM:") in a /proc file of "name: value kB"
// lines; 0 when it is not there.
inline long procValue(const QString& file, const QByteArray& field)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// VmHWM of a running process, in KiB.
inline long highWaterKb(pid_t pid)
{
    return procValue(QStringLiteral("/proc/%1/status").arg(pid), "VmHWM:");
}

struct ProgramRun
{
    bool ok = false; // it ran and ended with exit code 0
    double seconds = 0;
    double cpuSeconds = 0;
    long peakRssKb = 0;
};

// Runs `args` (the program's path first) to its end, from its start; with
// `quiet` its standard error goes to /dev/null, with `noOutput` its standard
// output too.
inline ProgramRun runProgram(
    const QList<QByteArray>& args, bool quiet = false, bool noOutput = false)
{
    std::vector<char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    ProgramRun run;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (quiet)
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (noOutput)
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return run;
    // The child's rusage would count this process's memory at the spawn as
    // its peak; its own high-water mark is read while it runs.
    for (;;) {
        siginfo_t info {};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        run.peakRssKb = std::max(run.peakRssKb, highWaterKb(pid));
        usleep(2000);
    }
    int status = 0;
    rusage ru {};
    run.ok = wait4(pid, &status, 0, &ru) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = double(t.nsecsElapsed()) / 1e9;
    run.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return run;
}

} // namespace bench
