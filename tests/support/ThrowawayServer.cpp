/*
 * Forks initdb, createdb and postgres directly and keeps the folder, port and process id of one
 * server. start() first stops a server the object still has, checks the binaries, prepares the
 * folder with initialise() and then lets launch() fork postgres and poll its pid file until it is
 * ready. launch() is repeated on a new port only when the log shows that the port was taken.
 * createDatabase() works on the folder and port, so it needs a successful start() before it.
 * stop() ends the process before it removes the folder, and the destructor calls it.
 */
#include "ThrowawayServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pgserver {

namespace {

constexpr const char* kDefaultBin = "/usr/lib/postgresql/15/bin";
constexpr const char* kPrefix = "manova-pg-";
constexpr const char* kOwnerFile = "owner.pid";
constexpr const char* kRunAs = "nobody";
constexpr int kReadyMs = 30000;
constexpr int kStopMs = 10000;
constexpr int kPollMs = 20;
// Only a port clash leads to a further attempt; after another failure start() gives up at once.
constexpr int kPortAttempts = 5;

// At most the last 2000 bytes of a log, for an error message; empty when the log cannot be opened.
QString tail(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray all = f.readAll();
    return QString::fromLocal8Bit(all.right(2000)).trimmed();
}

bool alive(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists; EPERM means that it
    // does, under another user. The test for a positive pid comes first because kill() takes 0 and
    // negative numbers as process groups. A pid file that held no number reads as 0 and so counts
    // as dead.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The postmaster's pid from its pid file (its first line); 0 when none.
pid_t postmasterPid(const QString& dataDir)
{
    QFile f(dataDir + QStringLiteral("/postmaster.pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(f.readLine().trimmed().toLong());
}

// Waits up to `ms` for our child `pid` to end; true when it did.
bool reap(pid_t pid, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means that there is no such child left to wait for, which is as good as having
        // reaped it. The time is checked after waitpid(), so even `ms` of 0 looks once.
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (t.elapsed() >= ms)
            return false;
        QThread::msleep(kPollMs);
    }
}

// A free loopback port: bound to port 0 and let go. Another program may take
// it before postgres does; the caller tries again then.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    quint16 port = 0;
    // getsockname() overwrites `a` with the port the kernel chose, in network byte order. When a
    // step fails the result stays 0.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

struct Account
{
    bool change = false; // root: the programs run as `uid`/`gid`
    uid_t uid = 0;
    gid_t gid = 0;
};

Account account()
{
    Account a;
    a.uid = ::getuid();
    a.gid = ::getgid();
    if (a.uid != 0)
        return a;
    // If the system has no such account, `change` stays false and the programs keep root, which
    // initdb and postgres refuse.
    if (const passwd* pw = ::getpwnam(kRunAs)) {
        a.change = true;
        a.uid = pw->pw_uid;
        a.gid = pw->pw_gid;
    }
    return a;
}

// Starts `argv` (a full path first) in `dir` as `who`, its output appended
// to `log`; with `dieWithParent` the kernel sends it SIGQUIT (an immediate
// shutdown for postgres) when the thread that started it ends.
pid_t spawn(const QStringList& argv, const Account& who, const QString& dir, const QString& log,
    bool dieWithParent)
{
    // The arguments and names are built before the fork, because allocating memory is not
    // async-signal-safe in the child. `pointers` refers to the buffers in `args`, so both must
    // live until execv().
    std::vector<QByteArray> args;
    for (const QString& a : argv)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> pointers;
    for (QByteArray& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const QByteArray dirName = QFile::encodeName(dir);
    const QByteArray logName = QFile::encodeName(log);
    // Taken before the fork so that the child can compare it with getppid(): if the parent ended
    // before prctl() took effect, the death signal would never come, and the child exits by
    // itself.
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: only async-signal-safe calls until exec.
    const int out = ::open(logName.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    // The log is opened before the change of user, so the child needs no right to create it
    // afterwards and writes through the open descriptor. Exit code 126 stands for a failed
    // preparation, 127 for a failed exec.
    if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
        ::_exit(126);
    // Nothing of the owner's stays open in the server (a test's output pipe).
    ::close_range(3, ~0U, 0);
    // The user goes last: once setuid() has given up root, the groups can no longer be changed.
    if (who.change
        && (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0))
        ::_exit(126);
    // Set after the change of user, which clears it.
    if (dieWithParent && (::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent))
        ::_exit(126);
    if (::chdir(dirName.constData()) != 0)
        ::_exit(126);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
}

} // namespace

ThrowawayServer::ThrowawayServer() = default;

ThrowawayServer::~ThrowawayServer()
{
    stop();
}

QString ThrowawayServer::binDir()
{
    // A variable that is set but empty counts as not set.
    const QString dir = qEnvironmentVariable("MANOVA_PG_BIN");
    return dir.isEmpty() ? QLatin1String(kDefaultBin) : dir;
}

bool ThrowawayServer::available(QString* why)
{
    for (const char* tool : { "initdb", "postgres", "createdb" }) {
        const QFileInfo f(binDir() + QLatin1Char('/') + QLatin1String(tool));
        if (!f.isExecutable()) {
            *why = QStringLiteral("no PostgreSQL server: %1 is missing (Debian's postgresql "
                                  "package, or MANOVA_PG_BIN)")
                       .arg(f.filePath());
            return false;
        }
    }
    return true;
}

namespace {

// Removes a stale server's folder with its owner file last, so that a sweep
// that stops halfway (or races another process's sweep, or a server process
// still writing as it exits) leaves a folder the next sweep still knows as
// stale. Tried again for a while where an entry is written meanwhile.
void removeFolder(const QString& path)
{
    const QString ownerFile = path + QLatin1Char('/') + QLatin1String(kOwnerFile);
    QElapsedTimer t;
    t.start();
    do {
        const QDir dir(path);
        // System adds sockets and broken links, which the listing would otherwise leave out and
        // which would then keep rmdir() from working.
        for (const QFileInfo& entry : dir.entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.absoluteFilePath() == ownerFile)
                continue;
            // A link to a folder is removed as a file, so that what it points to stays untouched.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
        // With only owner.pid left the count is 1, and the owner file may go. Two or more entries
        // mean that something could not be removed or was written meanwhile, so the file stays and
        // another round follows.
        if (dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .size()
            <= 1) {
            QFile::remove(ownerFile);
            if (QDir().rmdir(path) || !QFileInfo::exists(path))
                return;
        }
        QThread::msleep(kPollMs);
    } while (t.elapsed() < kStopMs);
}

} // namespace

void ThrowawayServer::removeStale()
{
    const QDir temp(QDir::tempPath());
    const QStringList names = temp.entryList(
        { QLatin1String(kPrefix) + QLatin1Char('*') }, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = temp.filePath(name);
        QFile owner(path + QLatin1Char('/') + QLatin1String(kOwnerFile));
        if (!owner.open(QIODevice::ReadOnly))
            continue; // not one of ours, or still being made
        // A live owner keeps its folder, so servers of parallel tests, or several of this process,
        // do not disturb one another.
        if (alive(pid_t(owner.readAll().trimmed().toLong())))
            continue;
        const pid_t pm = postmasterPid(path + QStringLiteral("/data"));
        // The postmaster outlived its owner. It is not our child, so waitpid() cannot watch it;
        // alive() is polled instead, and SIGKILL follows when SIGQUIT has not ended it within
        // kStopMs.
        if (alive(pm)) {
            ::kill(pm, SIGQUIT);
            QElapsedTimer t;
            t.start();
            while (alive(pm) && t.elapsed() < kStopMs)
                QThread::msleep(kPollMs);
            if (alive(pm))
                ::kill(pm, SIGKILL);
        }
        removeFolder(path);
    }
}

QString ThrowawayServer::socketDir() const
{
    return m_dir ? m_dir->path() + QStringLiteral("/sock") : QString();
}

QString ThrowawayServer::url(const QString& database) const
{
    // The password is left out of the URL; a TCP client has to get it from password().
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user(), host()).arg(m_port).arg(database);
}

bool ThrowawayServer::runTool(const QString& tool, const QStringList& args, QString* error) const
{
    const QString log = m_dir->path() + QStringLiteral("/tool.log");
    // spawn() appends to the log, so the old one is removed first and an error quotes this run
    // only.
    QFile::remove(log);
    Account who = account();
    const pid_t pid = spawn(
        QStringList { binDir() + QLatin1Char('/') + tool } + args, who, m_dir->path(), log, false);
    int status = 0;
    // A program ended by a signal has no exit code and counts as failed, like one with a code
    // other than 0. The wait has no time limit.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0) {
        *error = QStringLiteral("%1 failed: %2").arg(tool, tail(log));
        return false;
    }
    return true;
}

bool ThrowawayServer::initialise(QString* error)
{
    removeStale();
    m_dir = std::make_unique<QTemporaryDir>(
        QDir::tempPath() + QLatin1Char('/') + QLatin1String(kPrefix) + QStringLiteral("XXXXXX"));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no temporary folder: %1").arg(m_dir->errorString());
        return false;
    }
    const QString dir = m_dir->path();
    QFile owner(dir + QLatin1Char('/') + QLatin1String(kOwnerFile));
    // Written before initdb runs, so that a crash from here on leaves a folder that removeStale()
    // recognises by its dead owner.
    if (!owner.open(QIODevice::WriteOnly) || owner.write(QByteArray::number(::getpid())) <= 0) {
        *error = QStringLiteral("cannot write %1").arg(owner.fileName());
        return false;
    }
    owner.close();
    // 64 random bits in base 36 give at most 13 digits and lower-case letters, so the password
    // file needs no escaping.
    m_password = QString::number(QRandomGenerator::system()->generate64(), 36);
    QFile pw(dir + QStringLiteral("/pwfile"));
    if (!pw.open(QIODevice::WriteOnly) || pw.write(m_password.toUtf8() + '\n') <= 0) {
        *error = QStringLiteral("cannot write %1").arg(pw.fileName());
        return false;
    }
    // Closing writes out the buffered password before initdb, another process, reads the file.
    pw.close();
    QDir().mkpath(socketDir());
    const Account who = account();
    // The data folder is not in the list because initdb creates it later, already as the new user.
    // The socket folder has to exist before it can be given away.
    if (who.change) {
        for (const QString& p : { dir, pw.fileName(), socketDir() }) {
            if (::chown(QFile::encodeName(p).constData(), who.uid, who.gid) != 0) {
                *error = QStringLiteral("cannot give %1 to %2").arg(p, QLatin1String(kRunAs));
                return false;
            }
        }
    }
    return runTool(QStringLiteral("initdb"),
        { QStringLiteral("-D"), dir + QStringLiteral("/data"), QStringLiteral("-U"), user(),
            QStringLiteral("--pwfile=") + pw.fileName(), QStringLiteral("--auth-local=trust"),
            QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
            QStringLiteral("UTF8"), QStringLiteral("--no-locale"), QStringLiteral("--no-sync") },
        error);
}

bool ThrowawayServer::launch(const Options& options, bool* clash, QString* error)
{
    *clash = false;
    m_port = freePort();
    const QString dir = m_dir->path();
    const QString log = dir + QStringLiteral("/postgres.log");
    QStringList argv { binDir() + QStringLiteral("/postgres"), QStringLiteral("-D"),
        dir + QStringLiteral("/data"), QStringLiteral("-p"), QString::number(m_port),
        QStringLiteral("-k"), socketDir(), QStringLiteral("-c"),
        QStringLiteral("listen_addresses=127.0.0.1") };
    if (!options.durable)
        argv << QStringLiteral("-c") << QStringLiteral("fsync=off") << QStringLiteral("-c")
             << QStringLiteral("synchronous_commit=off");
    // A clash message left by the previous attempt would otherwise be taken for this one's.
    QFile::remove(log);
    const pid_t pid = spawn(argv, account(), dir, log, true);
    if (pid < 0) {
        *error = QStringLiteral("postgres could not be started");
        return false;
    }
    // Stored before the server is ready, so that stop() can end it when the wait below runs out.
    m_pid = pid;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kReadyMs) {
        QFile f(dir + QStringLiteral("/data/postmaster.pid"));
        // The pid file's eighth line says "ready" once connections are taken.
        if (f.open(QIODevice::ReadOnly) && f.readAll().split('\n').value(7).trimmed() == "ready")
            return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // waitpid() has reaped the child and its number may be reused, so stop() must not
            // signal it any more. The folder stays, and a further attempt can use it without
            // another initdb.
            m_pid = 0;
            const QString said = tail(log);
            *clash = said.contains(QLatin1String("already in use"));
            *error = QStringLiteral("postgres ended: %1").arg(said);
            return false;
        }
        QThread::msleep(kPollMs);
    }
    *error = QStringLiteral("postgres was not ready within %1 s: %2")
                 .arg(kReadyMs / 1000)
                 .arg(tail(log));
    // The log is read into `error` before this call, which removes the folder. `clash` is still
    // false here, so start() does not try again without a folder.
    stop();
    return false;
}

bool ThrowawayServer::start(const Options& options, QString* error)
{
    stop();
    if (!available(error) || !initialise(error))
        return false;
    bool clash = true;
    for (int attempt = 0; attempt < kPortAttempts && clash; ++attempt) {
        if (launch(options, &clash, error))
            return true;
    }
    return false;
}

void ThrowawayServer::stop()
{
    if (m_pid > 0) {
        // A fast shutdown: clients are disconnected, nothing is waited for.
        ::kill(m_pid, SIGINT);
        // SIGKILL follows only after kStopMs; the second reap() collects the killed child so that
        // no zombie stays.
        if (!reap(m_pid, kStopMs)) {
            ::kill(m_pid, SIGKILL);
            reap(m_pid, kStopMs);
        }
        m_pid = 0;
    }
    // QTemporaryDir deletes the folder when it is destroyed, after the server has stopped writing
    // there.
    m_dir.reset();
}

bool ThrowawayServer::createDatabase(const QString& name, QString* error) const
{
    return runTool(QStringLiteral("createdb"),
        { QStringLiteral("-h"), socketDir(), QStringLiteral("-p"), QString::number(m_port),
            QStringLiteral("-U"), user(), name },
        error);
}

} // namespace pgserver
