#pragma once

// A PostgreSQL server of its own for the tests and the benchmarks: initdb
// into a temporary folder, postgres on a free loopback port and a socket in
// that folder, stopped and removed when the object goes. As root both run
// as the unprivileged user "nobody", who owns the folder. A server whose
// owner died without stopping it (a crashed test) is killed by its pid file
// the next time one starts, and the kernel stops it at once when its owner
// dies (PR_SET_PDEATHSIG). Qt Core only.

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>
#include <sys/types.h>

namespace pgserver {

class ThrowawayServer
{
public:
    struct Options
    {
        // fsync and synchronous commits as a real server has them (the
        // benchmarks); off by default, which a throwaway server can afford.
        bool durable = false;
    };

    ThrowawayServer();
    ~ThrowawayServer();
    ThrowawayServer(const ThrowawayServer&) = delete;
    ThrowawayServer& operator=(const ThrowawayServer&) = delete;

    // The folder of initdb and postgres: $MANOVA_PG_BIN, else Debian's
    // /usr/lib/postgresql/15/bin.
    static QString binDir();
    // Whether the binaries are there; `why` says what is missing.
    static bool available(QString* why);
    // Kills and removes the servers of owners that are gone.
    static void removeStale();

    bool start(const Options& options, QString* error);
    bool start(QString* error) { return start(Options(), error); }
    void stop();
    bool isRunning() const { return m_pid > 0; }
    // The postmaster's process and the server's folder (data, socket, logs).
    pid_t pid() const { return m_pid; }
    QString folder() const { return m_dir ? m_dir->path() : QString(); }

    // The superuser, whose password TCP connections need (scram-sha-256);
    // connections through the socket folder need none.
    QString user() const { return QStringLiteral("manova"); }
    QString password() const { return m_password; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString socketDir() const;
    // postgresql://manova@127.0.0.1:PORT/DATABASE
    QString url(const QString& database) const;

    // A new, empty database (createdb through the socket); false with `error`.
    bool createDatabase(const QString& name, QString* error) const;

private:
    bool initialise(QString* error);
    bool launch(const Options& options, bool* clash, QString* error);
    // Runs a program of binDir() as the server's user, waits for it; false
    // with its output in `error`.
    bool runTool(const QString& tool, const QStringList& args, QString* error) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_password;
    quint16 m_port = 0;
    pid_t m_pid = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

} // namespace pgserver
