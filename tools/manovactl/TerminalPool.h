#pragma once

// A command on many terminals at once: up to `jobs` threads, each taking the
// next terminal and running its job with a Session of its own made on that
// thread (the link's waits process that thread's events). What a job writes
// is captured per terminal and written by the main thread: standard output
// through SiteOutput, each standard-error line with the terminal's name. On
// SIGINT or SIGTERM no terminal is started any more and every running one's
// connection is closed, so each ends as after a lost link.

#include "tools/manovactl/SiteFile.h"
#include "tools/manovactl/SiteOutput.h"

#include <QString>
#include <QVector>

#include <functional>

namespace ctl {

class Session;

namespace site {

constexpr int kDefaultJobs = 16;
constexpr int kMaxJobs = 1024;

struct Outcome
{
    int code = 0; // the job's exit code
    qint64 ms = 0;
    bool connected = false; // its session's connect succeeded
    bool started = false; // false: a signal came before it began
    bool interrupted = false; // a signal came while it ran
    QString verdict; // the job's own word for the summary, if any
    QString note; // what the job adds to its summary line
    QString lastLine; // its last standard-error line
};

using Job = std::function<int(const Terminal& terminal, Session& session)>;

class TerminalPool
{
public:
    TerminalPool(const QVector<Terminal>& terminals, int jobs, bool verbose);

    // Where standard output goes; nullptr: a job's standard output is dropped.
    void setOutput(SiteOutput* output) { m_output = output; }
    // Runs `job` for the terminals `which` (indexes) and returns their
    // outcomes in that order, once every one has ended.
    QVector<Outcome> run(const QVector<int>& which, const Job& job);

    const QVector<Terminal>& terminals() const { return m_terminals; }

private:
    QVector<Terminal> m_terminals;
    int m_jobs;
    bool m_verbose;
    SiteOutput* m_output = nullptr;
};

// Indexes 0 .. count - 1.
QVector<int> all(int count);

// One summary line per terminal on standard error, in the site's order
// ("manovactl: door-1: done in 0.42 s"), then the total.
void printSummary(const QVector<Terminal>& terminals, const QVector<Outcome>& outcomes);

// 0 when every terminal is done; 128 + the signal after SIGINT or SIGTERM;
// else the highest of 1 (a terminal failed) and 3 (no connection or no
// reply) that occurred.
int siteExit(const QVector<Outcome>& outcomes);

// What a job's last line says, without the program's name.
QString plainLine(const QString& line);

} // namespace site
} // namespace ctl
