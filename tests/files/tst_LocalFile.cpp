// The files the operator names: read only when regular, without waiting for a
// pipe; written whole, so that a failed write leaves an earlier file as it was.
#include "files/LocalFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

// Drives files::localfile::read and write over real files, a pipe, devices, a folder and a link,
// and compares the result and the error text of every row. Each _data slot fills a table, and Qt
// Test runs the slot of the matching name once per row, with a fresh QTemporaryDir each time. The
// write test then inspects the folder itself through contents(), so it checks what is on disk and
// not just what the call returned. FileSizeLimit lets a write fail part way without filling a
// disk.
class tst_LocalFile : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void write_data();
    void write();
};

namespace {

// A file that cannot be opened gives a marker text, so a comparison cannot mistake it for an empty
// file.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

bool put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // write() returns the number of bytes taken, or -1 on error, so a short write also counts as
    // failure.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Limits the size of the files this process writes for as long as it lives;
// past it a write fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // The signal is ignored before the limit drops; with its default action, SIGXFSZ would end
        // the test process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse: the old limit returns first, so the low limit is never in force
    // with the old handler.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int);
};

} // namespace

void tst_LocalFile::read_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("read"); // files::localfile::Read
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const int ok = int(files::localfile::Read::Ok);
    const int notRegular = int(files::localfile::Read::NotRegular);
    QTest::newRow("file within the limit") << "small" << ok << QByteArray("1234") << "";
    // read() passes a limit of 5, and this file holds 10 bytes: the result is still Ok, but with 5
    // + 1 = 6 bytes. A size above the limit is how a caller can tell that the file is too large.
    QTest::newRow("file past the limit: one byte more")
        << "large" << ok << QByteArray("123456") << "";
    // Nobody opens the writing end, so a blocking open would hang here instead of failing.
    QTest::newRow("empty pipe") << "pipe" << notRegular << QByteArray() << "";
    QTest::newRow("device") << "/dev/zero" << notRegular << QByteArray() << "";
    QTest::newRow("folder") << "folder" << notRegular << QByteArray() << "";
    QTest::newRow("missing") << "missing" << int(files::localfile::Read::Failed) << QByteArray()
                             << "No such file or directory";
}

void tst_LocalFile::read()
{
    QFETCH(QString, kind);
    QFETCH(int, read);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // The "missing" row matches no branch below, so nothing is created at this path.
    QString path = dir.filePath("in");
    if (kind == "small")
        QVERIFY(put(path, "1234"));
    else if (kind == "large")
        QVERIFY(put(path, "1234567890"));
    else if (kind == "pipe")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else if (kind == "folder")
        path = dir.path();
    else if (kind.startsWith('/'))
        path = kind;

    QByteArray out;
    QString why;
    // The reason is compared in every row: it stays empty for Ok and NotRegular, and only Failed
    // fills it.
    QCOMPARE(int(files::localfile::read(path, 5, &out, &why)), read);
    QCOMPARE(out, bytes);
    QCOMPARE(why, reason);
}

void tst_LocalFile::write_data()
{
    QTest::addColumn<QString>("target"); // "%1": a fresh folder
    QTest::addColumn<bool>("earlier"); // the target holds a file before
    QTest::addColumn<qint64>("limit"); // file size limit of the process; 0: none
    QTest::addColumn<QString>("reason"); // empty: the write succeeds

    QTest::newRow("new file") << "%1/out.bin" << false << qint64(0) << "";
    QTest::newRow("over an earlier file") << "%1/out.bin" << true << qint64(0) << "";
    QTest::newRow("through a link") << "%1/link.bin" << true << qint64(0) << "";
    QTest::newRow("device that takes all") << "/dev/null" << false << qint64(0) << "";
    // /dev/full refuses each write with ENOSPC, which gives a full disk on demand.
    QTest::newRow("full disk") << "/dev/full" << false << qint64(0) << "No space left on device";
    QTest::newRow("missing folder")
        << "%1/none/out.bin" << false << qint64(0) << "No such file or directory";
    // Of the 100000 bytes that write() sends, 4096 fit under the limit before the error comes.
    QTest::newRow("fails part way over an earlier file")
        << "%1/out.bin" << true << qint64(4096) << "File too large";
}

void tst_LocalFile::write()
{
    QFETCH(QString, target);
    QFETCH(bool, earlier);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // The device targets hold no "%1", so arg() leaves them as they are.
    const QString path = target.arg(dir.path());
    const QString file = dir.filePath("out.bin");
    const QByteArray before("earlier contents");
    if (earlier) {
        QVERIFY(put(file, before));
        // Owner-only access differs from the usual mode of a new file, so a replacement that lost
        // the mode would show. permissions() also reports the current user's rights, hence the
        // User flags expected below.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    if (path.endsWith("link.bin"))
        QVERIFY(QFile::link(file, path));
    const QByteArray data(100000, 'n');

    bool written = false;
    QString why;
    {
        // The limit covers the whole process, test log included, so this scope ends it before any
        // comparison can print.
        std::unique_ptr<FileSizeLimit> limited;
        if (limit > 0)
            limited.reset(new FileSizeLimit(rlim_t(limit)));
        written = files::localfile::write(path, data, &why);
    }
    QCOMPARE(why, reason);
    QCOMPARE(written, reason.isEmpty());
    // A device leaves nothing in the folder to inspect.
    if (!path.startsWith(dir.path()))
        return;
    if (written) {
        // Read under the real name even when written through the link, which proves that the data
        // reached the link's target.
        QCOMPARE(contents(file), data);
        // The earlier file's mode is kept, and a link stays a link.
        if (earlier)
            QCOMPARE(QFile::permissions(file),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                    | QFileDevice::WriteUser);
        QCOMPARE(QFileInfo(path).isSymLink(), path.endsWith("link.bin"));
    } else if (earlier) {
        QCOMPARE(contents(file), before);
    }
    // No temporary file is left behind.
    QStringList names { "out.bin", "link.bin" };
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::System);
    for (const QString& name : left)
        QVERIFY2(names.contains(name), qPrintable(name));
}

QTEST_GUILESS_MAIN(tst_LocalFile)
#include "tst_LocalFile.moc"
