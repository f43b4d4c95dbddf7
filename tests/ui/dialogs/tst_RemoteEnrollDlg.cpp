// The remote-enrollment dialog: starting for user 255, and loading the five
// pairs and the features into the folder remote, with a pair that fails and
// without the folder.

#include "FakeTerminal.h"
#include "TestUtil.h"
#include "link/CmdClient.h"
#include "ui/dialogs/RemoteEnrollDlg.h"
#include "ui/hintlog/HintLog.h"
#include "wire/Wire.h"

#include <QDir>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// The folder lies beside the test binary. init() and cleanup() delete it and load() builds its
// expected paths from it, so all of them must keep using this one function.
QString remoteDir()
{
    return QCoreApplication::applicationDirPath() + "/remote";
}

// Pair n: its first image's bytes are (i + n) % 256, its second's (i * 3 + n) % 256.
QByteArray pair(int n)
{
    // The loop fills bytes 0 to 2 * kImgBytes - 1, so no byte stays uninitialised as long as
    // kMixBytes is twice kImgBytes.
    QByteArray p(wire::kMixBytes, Qt::Uninitialized);
    for (int i = 0; i < wire::kImgBytes; ++i) {
        p[i] = char(i + n);
        // The second image climbs in steps of 3, so swapped halves would show: for n = 0 the first
        // image starts 0, 1, 2 and the second 0, 3, 6.
        p[wire::kImgBytes + i] = char(i * 3 + n);
    }
    return p;
}

QByteArray features()
{
    QByteArray f(wire::kFeatureBytes, Qt::Uninitialized);
    for (int i = 0; i < f.size(); ++i)
        f[i] = char(i * 11);
    return f;
}

// A file that cannot be opened reads as empty, so the caller's size or content comparison fails.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_RemoteEnrollDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startEnrollsUser255();
    void load_data();
    void load();

private:
    void click(const char* name) { testutil::click(m_dlg.get(), name); }
    QStringList lines() const { return testutil::lines(&m_hint); }

    QTextEdit m_hint;
    std::unique_ptr<FakeTerminal> m_term;
    std::unique_ptr<CmdClient> m_client;
    std::unique_ptr<RemoteEnrollDlg> m_dlg;
};

void tst_RemoteEnrollDlg::init()
{
    // A folder left by an interrupted run would spoil the row that needs it to be absent.
    QDir(remoteDir()).removeRecursively();
    m_term = std::make_unique<FakeTerminal>();
    m_client = std::make_unique<CmdClient>();
    hintlog::attach(m_client.get(), &CmdClient::hintLine, &m_hint);
    QVERIFY(m_client->connectDevice("127.0.0.1", m_term->port()));
    // Anything logged while connecting is dropped, so lines() holds only what the dialog's actions
    // write.
    m_hint.clear();
    m_dlg = std::make_unique<RemoteEnrollDlg>(m_client.get(), &m_hint, nullptr);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

void tst_RemoteEnrollDlg::cleanup()
{
    // The dialog goes first because it was given a pointer to the client, and the client goes
    // before the terminal it is connected to.
    m_dlg.reset();
    m_client.reset();
    m_term.reset();
    QDir(remoteDir()).removeRecursively();
}

void tst_RemoteEnrollDlg::startEnrollsUser255()
{
    QCOMPARE(m_dlg->windowTitle(), QString("Remote Features Enroll"));
    // The reply has to be queued before the click, because the checks after it do not wait.
    m_term->enqueue(FakeTerminal::status(0));
    click("startBtn");
    // The frame ends in 000000ff, which is user 255 with the high byte first.
    QCOMPARE(
        m_term->requests(), QList<QByteArray> { QByteArray::fromHex("eac50000060406000000ff") });
    QCOMPARE(lines(),
        QStringList { "Remote enrollment has been started, please follow the instructions of the "
                      "device to complete the enroll operation" });
}

void tst_RemoteEnrollDlg::load_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("failingPair"); // -1: none
    QTest::newRow("all five and the features") << true << -1;
    // The row's name counts pairs from 1 but failingPair counts from 0, so pair 2 is index 1.
    QTest::newRow("pair 2 fails") << true << 1;
    QTest::newRow("no remote folder") << false << -1;
}

void tst_RemoteEnrollDlg::load()
{
    QFETCH(bool, folder);
    QFETCH(int, failingPair);
    if (folder)
        QVERIFY(QDir().mkpath(remoteDir()));
    // Replies are queued in the order the dialog asks for them; with failingPair at -1 no index
    // matches and all five succeed.
    for (int n = 0; n < 5; ++n)
        m_term->enqueue(
            n == failingPair ? FakeTerminal::status(1) : FakeTerminal::status(0, pair(n)));
    m_term->enqueue(FakeTerminal::status(0, features()));
    click("readBtn");

    const QStringList shown = lines();
    if (!folder) {
        // The first pair is read but cannot be saved, and that ends the run: the other five
        // replies are never asked for.
        QCOMPARE(shown, (QStringList { "read the 1th image", "Fail to save the image." }));
        QCOMPARE(m_term->requests().size(), 1);
        return;
    }

    // Each pair asks for user 255 and its number.
    QCOMPARE(m_term->requests().size(), 6);
    // Index 3 is the fourth request, and its last byte is 03: pairs are numbered from 0 on the
    // wire but from 1 in the log and the file names.
    QCOMPARE(m_term->requests()[3], QByteArray::fromHex("eac500000627000000ff03"));
    for (int n = 0; n < 5; ++n) {
        const QString path = remoteDir() + QString("/remote_img%1.raw").arg(n + 1);
        if (n == failingPair) {
            QVERIFY(!QFile::exists(path));
            QVERIFY(!shown.contains(QString("read the %1th image").arg(n + 1)));
            continue;
        }
        const int at = shown.indexOf(QString("read the %1th image").arg(n + 1));
        QVERIFY(at >= 0);
        // The saved line must come directly after the read line; value() gives an empty string
        // past the end, so a missing line fails the comparison.
        QCOMPARE(shown.value(at + 1), "Firmware saved：" + path);
        const QByteArray file = readAll(path);
        const QByteArray sent = pair(n);
        QCOMPARE(file.size(), 777600);
        // The file has 720 rows of 1080 bytes, 777600 in all, each joining 540 bytes of the first
        // image to 540 of the second. Checking the first and last rows covers both ends: row 719
        // starts at 776520.
        for (int r : { 0, 719 }) {
            QVERIFY(file.mid(r * 1080, 540) == sent.mid(r * 540, 540));
            QVERIFY(file.mid(r * 1080 + 540, 540) == sent.mid(388800 + r * 540, 540));
        }
    }
    const QString featPath = remoteDir() + "/remote_feat.bin";
    // These are the last two lines even when a pair has failed, since the dialog goes on to the
    // features.
    QCOMPARE(shown.mid(shown.size() - 2),
        (QStringList { "Features loaded.", "Features saved：" + featPath }));
    QVERIFY(readAll(featPath) == features());
}

QTEST_MAIN(tst_RemoteEnrollDlg)
#include "tst_RemoteEnrollDlg.moc"
