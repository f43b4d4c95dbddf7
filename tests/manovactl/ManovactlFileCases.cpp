// tst_Manovactl (ManovactlTest.h): files: written whole, config set's kind
// check, and an export ended by a signal.

#include "ManovactlTest.h"

void tst_Manovactl::writesWholeFiles_data()
{
    QTest::addColumn<QStringList>("args"); // "%1": a fresh folder
    QTest::addColumn<QString>("shell"); // a limit for the run
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err"); // what standard error holds; "%1" as above
    QTest::addColumn<QString>("earlier"); // a file in the folder that must survive

    const QString full = "cannot write /dev/full: No space left on device";
    QTest::newRow("raw to a full disk")
        << QStringList { "capture", "joint", "-o", "/dev/full", "--format", "raw" } << "" << 1
        << full << "";
    QTest::newRow("png to a full disk")
        << QStringList { "capture", "palmprint", "-o", "/dev/full" } << "" << 1 << full << "";
    QTest::newRow("document to a full disk")
        << QStringList { "config", "get", "vendor", "-o", "/dev/full" } << "" << 1 << full << "";
    QTest::newRow("png to /dev/null")
        << QStringList { "capture", "vein", "-o", "/dev/null" } << "" << 0 << ""
        << "";

    // A file size limit stands in for a full disk: the write fails part way.
    const QString limit = "trap '' XFSZ; ulimit -f 1";
    QTest::newRow("raw over an earlier file")
        << QStringList { "capture", "joint", "-o", "%1/joint.raw" } << limit << 1
        << "cannot write %1/joint.raw: File too large"
        << "joint.raw";
    QTest::newRow("png over an earlier file")
        << QStringList { "capture", "vein", "-o", "%1/vein.png" } << limit << 1
        << "cannot write %1/vein.png: File too large"
        << "vein.png";
    QTest::newRow("document over an earlier file")
        << QStringList { "config", "get", "output", "-o", "%1/output.cfg" } << limit << 1
        << "cannot write %1/output.cfg: File too large"
        << "output.cfg";
    QTest::newRow("remote enrollment over earlier files")
        << QStringList { "remote-enroll", "fetch", "--dir", "%1" } << limit << 1
        << "cannot write %1/remote_img1.raw: File too large"
        << "remote_img1.raw";
}

void tst_Manovactl::writesWholeFiles()
{
    QFETCH(QStringList, args);
    QFETCH(QString, shell);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(QString, earlier);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    args.replaceInStrings("%1", dir.path());
    const QByteArray before(600, 'e'); // more than the limit of one 512-byte block
    if (!earlier.isEmpty()) {
        QFile f(dir.filePath(earlier));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    if (args.first() == "remote-enroll") {
        QTemporaryDir scratch;
        QCOMPARE(runCtl(m_sim.port(), { "remote-enroll", "start" }).code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            runCtl(m_sim.port(), { "remote-enroll", "fetch", "--dir", scratch.path() }).code, 0,
            10000);
    }

    const Run r = runCtl(m_sim.port(), args, shell);
    QCOMPARE(r.code, code);
    if (!earlier.isEmpty()) {
        QFile f(dir.filePath(earlier));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { earlier });
    }
    QVERIFY2(r.err.contains(err.arg(dir.path()).toUtf8()), r.err);
}

// config set sends a document only to its own kind: a swapped backup is
// refused unless --force says so.
void tst_Manovactl::configSetChecksKind_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("err"); // empty: sent
    QTest::newRow("output") << "output"
                            << "output.cfg" << false << "";
    QTest::newRow("vendor") << "vendor"
                            << "vendor.cfg" << false << "";
    QTest::newRow("vendor as output")
        << "output"
        << "vendor.cfg" << false
        << "does not hold the output configuration: it has no \"data block\" block (it is the "
           "vendor configuration); --force sends it anyway";
    QTest::newRow("output as vendor") << "vendor"
                                      << "output.cfg" << false
                                      << "does not hold the vendor configuration: it has no "
                                         "\"dev info\" block (it is the output configuration)";
    QTest::newRow("vendor as output, forced") << "output"
                                              << "vendor.cfg" << true << "";
}

void tst_Manovactl::configSetChecksKind()
{
    QFETCH(QString, target);
    QFETCH(QString, file);
    QFETCH(bool, force);
    QFETCH(QString, err);
    QFile doc(m_dir.filePath(file));
    QVERIFY(doc.open(QIODevice::ReadOnly));
    const QByteArray bytes = doc.readAll();
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0));
    QStringList args { "config", "set", target, doc.fileName() };
    if (force)
        args << "--force";
    const Run r = runCtl(terminal.port(), args);
    if (!err.isEmpty()) {
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(err.toUtf8()), r.err);
        QCOMPARE(terminal.connectionsAccepted(), 0);
        return;
    }
    QVERIFY2(r.code == 0, r.err);
    QCOMPARE(terminal.requests().size(), 1);
    QCOMPARE(terminal.lastRequest().mid(wire::kMinFrame), bytes);
}

// SIGINT or SIGTERM during an export into a file: the export stops, a page
// read in progress ends within its wait's quiet time, no temporary file is
// left and the earlier export stays as it was.
void tst_Manovactl::exportInterrupted_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("pieceSize"); // bytes per millisecond of the simulator's replies
    QTest::addColumn<int>("afterMs"); // when the signal comes
    QTest::addColumn<bool>("kept"); // records read before it were kept
    // Pages of at least 0.2 s, ten of them: the signal comes after a few.
    QTest::newRow("SIGINT, pages of 0.2 s") << int(SIGINT) << 1500 << 800 << true;
    // A first page of about 3 s: the signal comes in its wait.
    QTest::newRow("SIGTERM during a 3 s page") << int(SIGTERM) << 100 << 800 << false;
}

void tst_Manovactl::exportInterrupted()
{
    QFETCH(int, signal);
    QFETCH(int, pieceSize);
    QFETCH(int, afterMs);
    QFETCH(bool, kept);
    SimProcess slow(kSim);
    QVERIFY2(
        slow.start({ "--records-per-month", "30000", "--piece-size", QString::number(pieceSize) }),
        qPrintable(slow.errorString()));
    QTemporaryDir dir;
    const QString path = dir.filePath("month.csv");
    const QByteArray earlier = "month,index,kind,text1,text2,text3,text4\r\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    QProcess p;
    p.start(kCtl,
        { "--host", "127.0.0.1", "--port", QString::number(slow.port()), "records", "export",
            lastMonth(), "--format", "csv", "-o", path });
    QVERIFY(p.waitForStarted());
    QTest::qWait(afterMs);
    QCOMPARE(p.state(), QProcess::Running);
    QElapsedTimer t;
    t.start();
    QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    QVERIFY(p.waitForFinished(10000));
    QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + signal);
    QVERIFY2(err.contains(QByteArray("the export was ended by ")
                 + (signal == SIGINT ? "SIGINT" : "SIGTERM")),
        err);
    QVERIFY2(err.contains("the earlier export " + path.toUtf8() + " is unchanged."), err);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), earlier);
    QCOMPARE(QDir(dir.path()).entryList({ "*.tmp" }, QDir::Files), QStringList());
    QCOMPARE(QFileInfo::exists(dir.filePath("month.partial.csv")), kept);
}
