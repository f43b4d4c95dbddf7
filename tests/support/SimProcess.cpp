/*
 * Runs the simulator as a child process and learns its port from its standard output. start() is
 * launch() followed by waitUntilListening(); the port is known only after the second. A failure of
 * either leaves its reason in m_error, and one object can be launched again and again, since each
 * launch first stops the previous run.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>

namespace {

constexpr int kStartMs = 5000;
// Generous: a crowded simulator under a sanitizer on a loaded machine starts slowly.
constexpr int kListenMs = 60000;
constexpr int kStopMs = 3000;

} // namespace

SimProcess::SimProcess(const QString& program)
    : m_program(program)
{
}

SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start(const QStringList& extraArgs)
{
    return launch(extraArgs) && waitUntilListening();
}

bool SimProcess::launch(const QStringList& extraArgs)
{
    stop();
    // Zero means "not known yet": with an old port left here, waitUntilListening() would return at
    // once.
    m_port = 0;
    m_error.clear();
    m_proc.setProgram(m_program);
    m_proc.setArguments(QStringList { QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--port"), QStringLiteral("0") }
        + extraArgs);
    if (m_errorsShown) {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Clears the null device that an earlier launch of this same QProcess may have set.
        m_proc.setStandardErrorFile(QString());
    } else {
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.setStandardErrorFile(QProcess::nullDevice());
    }
    m_proc.start();
    if (!m_proc.waitForStarted(kStartMs)) {
        m_error = QStringLiteral("the simulator did not start: %1").arg(m_proc.errorString());
        return false;
    }
    return true;
}

bool SimProcess::waitUntilListening()
{
    const QDeadlineTimer deadline(kListenMs);
    while (m_port == 0) {
        if (!m_proc.canReadLine()
            && !m_proc.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            // The state is read before stop(), which would make every failure look like an ended
            // process.
            m_error = m_proc.state() == QProcess::Running
                ? QStringLiteral("the simulator did not say where it listens")
                : QStringLiteral("the simulator ended with code %1").arg(m_proc.exitCode());
            stop();
            return false;
        }
        const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
        if (line.startsWith(QLatin1String("listening on ")))
            m_port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
    }
    return true;
}

void SimProcess::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    m_proc.terminate();
    if (!m_proc.waitForFinished(kStopMs)) {
        m_proc.kill();
        m_proc.waitForFinished(kStopMs);
    }
}
