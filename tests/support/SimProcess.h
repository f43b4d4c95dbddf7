#pragma once

// The terminal simulator started as its own process on a free loopback port,
// as a real terminal would stand beside the tool. The test passes the
// program's path (from CMake) and the fault options it wants.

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
    void stop();

    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    bool isRunning() const { return m_proc.state() == QProcess::Running; }

private:
    QString m_program;
    QProcess m_proc;
    quint16 m_port = 0;
    QString m_error;
};
