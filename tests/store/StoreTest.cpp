/*
 * Runs the command-line tool as a child process against a terminal on a loopback port and collects
 * its exit code, output and messages in a Run. Each of the ctl functions builds a command line,
 * starts the process and leaves the waiting to finish(); startCtl() returns the running process
 * for the caller to finish. startStores() has to run first, since the child's environment takes
 * its password and home from the fixture.
 */
#include "StoreTest.h"

#include "ProgramRun.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

namespace storetest {

// A const at namespace scope is local to its source file by default; the extern declaration in
// StoreTest.h makes this one visible to the tests.
const QString kSim = QStringLiteral(MANOVA_SIM_PATH);

namespace {

const QString kCtl = QStringLiteral(MANOVACTL_PATH);
// Five minutes, the longest that finish() waits for one run.
constexpr int kRunMs = 300000;

} // namespace

QString grouped(const char* text)
{
    // Looks behind and ahead for digits without consuming them, so in "4 500 new" only the space
    // inside the number changes.
    static const QRegularExpression between(QStringLiteral("(?<=\\d) (?=\\d)"));
    return QString::fromLatin1(text).replace(between, QString(QChar(0x2009)));
}

QString thisMonth()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
}

QString monthsAgo(int n)
{
    return QDate::currentDate().addMonths(-n).toString(QStringLiteral("yyyy-MM"));
}

quint64 totalNew(const QString& err)
{
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("total: ([0-9\\x{2009}]+) new")).match(err);
    return m.hasMatch() ? m.captured(1).remove(QChar(0x2009)).toULongLong() : 0;
}

// The system picks a free port, and the listener closes on return, which leaves the port without
// one.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

void StoreTest::startStores()
{
    // Comes first because the password below belongs to the server it starts.
    f.start();
    // The stores that this process opens itself.
    qputenv("PGPASSWORD", f.postgres().password().toUtf8());
    QDir().mkpath(f.folder() + QStringLiteral("/home"));
}

std::unique_ptr<QProcess> StoreTest::startCtl(quint16 port, const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(f.environment());
    p->start(kCtl,
        QStringList { QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QString::number(port) }
            + args);
    p->waitForStarted();
    return p;
}

Run StoreTest::finish(QProcess& p)
{
    Run r;
    // Waits with the event loop running, so a terminal served by this process can answer the
    // child. On timeout the child is killed and the Run keeps its default code of -1.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kRunMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash gives -1 too, so it cannot pass for an exit code of 0.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Run StoreTest::ctl(quint16 port, const QStringList& args, const QProcessEnvironment& env)
{
    return ctlUnder({}, port, args, env);
}

Run StoreTest::ctlUnder(const QStringList& wrapper, quint16 port, const QStringList& args,
    const QProcessEnvironment& env)
{
    QProcess p;
    // An empty `env`, the default, selects the fixture's environment.
    p.setProcessEnvironment(env.isEmpty() ? f.environment() : env);
    QStringList line = wrapper.mid(1) + QStringList { kCtl };
    if (port != 0)
        line << QStringLiteral("--host") << QStringLiteral("127.0.0.1") << QStringLiteral("--port")
             << QString::number(port);
    line += args;
    // With a wrapper {"strace", "-f"} the program is strace and `line` starts with -f and the
    // tool's path. Without one, takeFirst() takes the tool's path out of `line`; start() gets the
    // list by reference, so it sees only the arguments.
    p.start(wrapper.isEmpty() ? line.takeFirst() : wrapper.first(), line);
    return finish(p);
}

Run StoreTest::ctlOnTerminal(quint16 port, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(f.environment());
    const QStringList command = underTerminal(kCtl,
        QStringList { QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QString::number(port) }
            + args);
    p.start(command.first(), command.mid(1));
    return finish(p);
}

StoreFixture::Dump StoreTest::cleanDump(const QString& kind, quint16 port, const QStringList& args)
{
    const QString db = f.newStore(kind);
    const Run r = ctl(port, QStringList { "records", "sync", "--db", db } + args);
    // A failed sync only warns, and the dump then shows whatever was stored.
    if (r.code != 0)
        qWarning("clean sync: %s", qPrintable(r.err));
    return f.dump(db);
}

} // namespace storetest
