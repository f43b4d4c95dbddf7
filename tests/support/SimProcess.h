#pragma once

// The terminal simulator started as its own process on a free loopback port,
// as a real terminal would stand beside the tool. The test or benchmark
// passes the program's path (from CMake) and the options it wants.

#include <QProcess>
#include <QString>
#include <QStringList>

class SimProcess
{
public:
    explicit SimProcess(const QString& program);
    ~SimProcess();

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator with `extraArgs` after the listening options and
    // waits until it says where it listens. False, with a reason in
    // errorString(), when it does not start or refuses the options.
    bool start(const QStringList& extraArgs = {});
    // start() in two steps, so that many simulators draw their frames side
    // by side: launch() returns once the process runs, waitUntilListening()
    // once it says where it listens.
    bool launch(const QStringList& extraArgs = {});
    bool waitUntilListening();
    void stop();

    // Whether the simulator's standard error reaches this program's (a
    // benchmark's reader sees why a simulator failed); off by default, so
    // its debug lines stay out of a test's output. Takes effect at launch.
    void setErrorsShown(bool shown) { m_errorsShown = shown; }

    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    bool isRunning() const { return m_proc.state() == QProcess::Running; }
    qint64 processId() const { return m_proc.processId(); }

private:
    QString m_program;
    QProcess m_proc;
    quint16 m_port = 0;
    QString m_error;
    bool m_errorsShown = false;
};
