/*
 * The constructor blocks until the child process has printed its port, so a finished object has a
 * port a client can connect to; the destructor ends the child.
 */
#pragma once

// Starts the terminal simulator as its own process on a free loopback port
// and reads where it listens, for the benchmarks.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

class SimProcess
{
public:
    explicit SimProcess(const QStringList& extraArgs = {})
    {
        m_proc.setProgram(QStringLiteral(MANOVA_SIM_PATH));
        m_proc.setArguments(QStringList { "--listen", "127.0.0.1", "--port", "0" } + extraArgs);
        // Standard error passes through to the benchmark's own, while standard output stays
        // readable here for the port line.
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            fail("the simulator did not start");
        while (m_port == 0) {
            if (!m_proc.canReadLine() && !m_proc.waitForReadyRead(10000))
                fail("the simulator did not say where it listens");
            const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
            if (line.startsWith("listening on "))
                m_port = quint16(line.section(':', -1).toUInt());
        }
    }
    ~SimProcess()
    {
        // A polite request first, then a forced kill after 3 seconds.
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
        m_proc.waitForFinished(1000);
    }
    quint16 port() const { return m_port; }

private:
    [[noreturn]] static void fail(const char* why)
    {
        std::fprintf(stderr, "bench: %s\n", why);
        std::exit(2);
    }
    QProcess m_proc;
    quint16 m_port = 0;
};
