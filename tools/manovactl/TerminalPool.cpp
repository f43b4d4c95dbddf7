#include "tools/manovactl/TerminalPool.h"

#include "tools/manovactl/Interrupt.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QMetaObject>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace ctl::site {

namespace {

// Pieces of standard output on their way to the main thread, over all
// terminals: a terminal that writes faster than standard output takes them
// waits for room (Capture::kSpillBytes each).
constexpr int kPiecesInFlight = 64;

const QString kProgram = QStringLiteral("manovactl: ");

void writeOut(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    writeStdout(bytes);
    flushStdout();
}

QString duration(qint64 ms)
{
    return ms < 1000 ? QStringLiteral("%1 ms").arg(ms)
                     : QString::number(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
}

// The summary's word for an outcome.
QString verdictOf(const Outcome& o)
{
    if (!o.started)
        return QStringLiteral("not started");
    if (!o.verdict.isEmpty())
        return o.verdict;
    if (o.code == Done)
        return QStringLiteral("done");
    if (o.interrupted)
        return QStringLiteral("interrupted");
    if (o.code == NoLink)
        return o.connected ? QStringLiteral("no reply") : QStringLiteral("unreachable");
    if (o.code == Usage)
        return QStringLiteral("refused its arguments");
    return QStringLiteral("failed");
}

} // namespace

QVector<int> all(int count)
{
    QVector<int> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = i;
    return out;
}

QString plainLine(const QString& line)
{
    return line.startsWith(kProgram) ? line.mid(kProgram.size()) : line;
}

TerminalPool::TerminalPool(const QVector<Terminal>& terminals, int jobs, bool verbose)
    : m_terminals(terminals)
    , m_jobs(qBound(1, jobs, kMaxJobs))
    , m_verbose(verbose)
{
}

QVector<Outcome> TerminalPool::run(const QVector<int>& which, const Job& job)
{
    QVector<Outcome> outcomes(which.size());
    if (which.isEmpty())
        return outcomes;
    // The signals are taken (by this one when the caller holds none), so that
    // each terminal's session hears of them on its own thread.
    const Interrupt taken([] {});
    // A socket's first connect registers a type with Qt; threads making their
    // first at once get a warning that it is registered already. So this one
    // connects first, to port 0 of this machine, where nothing answers.
    static const bool registered = [] {
        QTcpSocket first;
        first.connectToHost(QHostAddress(QHostAddress::LocalHost), 0);
        first.abort();
        return true;
    }();
    Q_UNUSED(registered)
    QObject receiver; // on this, the main thread
    QEventLoop loop;
    QSemaphore room(kPiecesInFlight);
    std::atomic<int> next { 0 };
    int ended = 0;
    auto onMain = [&receiver](std::function<void()> f) {
        QMetaObject::invokeMethod(&receiver, std::move(f), Qt::QueuedConnection);
    };
    auto end = [&](int k, const Outcome& o) {
        outcomes[k] = o;
        if (++ended == which.size())
            loop.quit();
    };

    auto work = [&] {
        for (int k = next++; k < which.size(); k = next++) {
            // Read only, from several threads: at(), which never detaches.
            const Terminal& t = m_terminals.at(which.at(k));
            const QString name = t.name;
            Outcome o;
            if (Interrupt::received()) {
                onMain([&end, k, o] { end(k, o); });
                continue;
            }
            Capture capture;
            capture.spill = [&, name](QByteArray piece) {
                room.acquire();
                onMain([&, name, piece, header = capture.header] {
                    if (m_output) {
                        writeOut(m_output->header(header));
                        writeOut(m_output->feed(name, piece));
                    }
                    room.release();
                });
            };
            capture.line = [&, name](const QString& line) {
                onMain([name, line] {
                    message(kProgram + name + QStringLiteral(": ") + plainLine(line));
                });
            };
            setCapture(&capture);
            QElapsedTimer clock;
            clock.start();
            {
                Session session(t.host, t.port, m_verbose);
                session.setSiteName(t.name);
                // Told on this thread when SIGINT or SIGTERM comes.
                const Interrupt stop([&session] { session.stop(); });
                o.started = true;
                o.code = job(t, session);
                o.connected = session.connected();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            setCapture(nullptr);
            o.ms = clock.elapsed();
            o.interrupted = Interrupt::received() != 0;
            o.verdict = capture.verdict;
            o.note = capture.note;
            o.lastLine = capture.lastLine;
            const QByteArray rest = capture.out;
            onMain([&, k, name, rest, o, header = capture.header] {
                if (m_output) {
                    if (!rest.isEmpty())
                        writeOut(m_output->header(header));
                    writeOut(m_output->feed(name, rest));
                    writeOut(m_output->finish(name));
                }
                end(k, o);
            });
        }
    };

    std::vector<std::unique_ptr<QThread>> threads;
    const int count = qMin(m_jobs, int(which.size()));
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(QThread::create(work));
        threads.back()->start();
    }
    loop.exec();
    for (const auto& thread : threads)
        thread->wait();
    // What the threads posted last has been handled: every outcome is in.
    QCoreApplication::sendPostedEvents(&receiver);
    return outcomes;
}

void printSummary(const QVector<Terminal>& terminals, const QVector<Outcome>& outcomes)
{
    int done = 0;
    QMap<QString, int> counts;
    for (int i = 0; i < outcomes.size(); ++i) {
        const Outcome& o = outcomes[i];
        const QString verdict = verdictOf(o);
        QString line = kProgram + terminals[i].name + QStringLiteral(": ") + verdict;
        if (o.started)
            line += QStringLiteral(" in ") + duration(o.ms);
        // The terminal's own last word, unless the job summed up its work.
        const QString why = o.note.isEmpty() ? plainLine(o.lastLine) : o.note;
        if (!why.isEmpty())
            line += QStringLiteral(": ") + why;
        message(line);
        if (o.code == Done && o.verdict.isEmpty())
            ++done;
        else
            ++counts[verdict];
    }
    QStringList parts { QStringLiteral("%1 done").arg(done) };
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    message(kProgram
        + QStringLiteral("%1 %2: %3")
              .arg(outcomes.size())
              .arg(outcomes.size() == 1 ? QStringLiteral("terminal") : QStringLiteral("terminals"),
                  parts.join(QStringLiteral(", "))));
}

int siteExit(const QVector<Outcome>& outcomes)
{
    if (Interrupt::received())
        return Interrupt::exitCode();
    int worst = Done;
    for (const Outcome& o : outcomes) {
        if (o.code != Done)
            worst = qMax(worst, o.code == NoLink ? int(NoLink) : int(Refused));
    }
    return worst;
}

} // namespace ctl::site
