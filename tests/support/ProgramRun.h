#pragma once

// A program run to its end by a test, as a script runs it: its exit code,
// standard output and standard error.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

struct ProgramRun
{
    int code = -1; // -1: it did not start, did not end in time, or crashed
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
};

// Starts `program` in `p` (set up by the caller: environment, channels) and
// waits up to `timeoutMs` for its end, processing events meanwhile, so that
// a terminal in this process answers.
inline ProgramRun runProgram(
    QProcess& p, const QString& program, const QStringList& args, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForStarted()
        || !QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ms = t.elapsed();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A program that a test leaves running (a listener) and reads as it goes:
// what came on its standard output and error so far. Killed when the test's
// scope ends, also after a failed check.
struct RunningProgram
{
    QProcess process;
    QByteArray out;
    QByteArray err;

    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool start(const QString& program, const QStringList& args)
    {
        process.start(program, args);
        return process.waitForStarted();
    }
    // Takes in what came; returns *this, for a wait's condition.
    RunningProgram& read()
    {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return *this;
    }
    // Whether standard error has held `text` at least `times` times.
    bool said(const QByteArray& text, int times = 1) { return read().err.count(text) >= times; }
};

// The program and arguments that run `program` with `args` under a
// pseudo-terminal (util-linux script), as at a person's shell: standard
// output and error are both that terminal, so their lines meet in standard
// output, ending in CR LF.
inline QStringList underTerminal(const QString& program, const QStringList& args)
{
    auto quoted = [](QString word) {
        return QLatin1Char('\'') + word.replace(QLatin1Char('\''), QLatin1String("'\\''"))
            + QLatin1Char('\'');
    };
    QStringList words { quoted(program) };
    for (const QString& a : args)
        words << quoted(a);
    return { QStringLiteral("script"), QStringLiteral("-qec"), words.join(QLatin1Char(' ')),
        QStringLiteral("/dev/null") };
}
