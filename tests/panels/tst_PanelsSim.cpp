// The panels against the terminal simulator: a joint preview and the palm
// height, a user added, listed and given the features of a remote
// enrollment, whose images and features land in the folder remote.

#include "Modal.h"
#include "PanelFixture.h"
#include "app/panels/ImgLabel.h"
#include "sim/TerminalServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace panelstest;

namespace {

// The folder beside the test program where the remote enrollment's files are expected.
QString remoteDir()
{
    return QCoreApplication::applicationDirPath() + "/remote";
}

} // namespace

// Runs the whole main window against the simulator over TCP, with no scripted replies: what one
// step stores in the simulator, such as a new user, is what a later step reads back. The simulator
// keeps its state only for one test function, since init builds a new one.
class tst_PanelsSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void previewAndPalmHeight();
    void usersAndRemoteEnrollment();

private:
    // Counts the handled requests with this code. The signal's first argument is the code, and
    // each match adds 1: codes 3, 3, 0 give 2 for 0x03.
    int handled(const QSignalSpy& spy, quint8 code) const
    {
        int n = 0;
        for (const QList<QVariant>& args : spy)
            n += args.at(0).toInt() == code;
        return n;
    }

    // Declared before the window, so the window is destroyed first, while its terminal still
    // exists.
    std::unique_ptr<sim::TerminalServer> m_sim;
    std::unique_ptr<MainWindow> m_window;
};

void tst_PanelsSim::init()
{
    // Files left by an interrupted run could otherwise satisfy the size checks.
    QDir(remoteDir()).removeRecursively();
    sim::ModelOptions options;
    // Well under the 600 ms that the enrollment test waits before it loads the result.
    options.enrollMs = 200;
    m_sim = std::make_unique<sim::TerminalServer>(options);
    // Must come before serverPort() is read for the port field below.
    QVERIFY(m_sim->listen());
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->findChild<QLineEdit*>("watchPortEdit")->setText("0");
    m_window->findChild<QLineEdit*>("ipEdit")->setText("127.0.0.1");
    m_window->findChild<QSpinBox*>("portSpin")->setValue(m_sim->serverPort());
    m_window->findChild<QPushButton*>("openBtn")->click();
    QCOMPARE(m_window->findChild<QPushButton*>("openBtn")->text(), QString("Refresh Connect"));
    m_window->hintLog()->clear();
}

void tst_PanelsSim::cleanup()
{
    // An answer still pending means that a dialog the test expected never opened.
    QCOMPARE(testutil::pendingModalAnswers(), 0);
    m_window.reset();
    m_sim.reset();
    QDir(remoteDir()).removeRecursively();
}

void tst_PanelsSim::previewAndPalmHeight()
{
    // Created before the preview starts, so the first frame is counted as well.
    QSignalSpy spy(m_sim.get(), &sim::TerminalServer::requestHandled);
    QPushButton* mix = m_window->findChild<QPushButton*>("showMixBtn");
    QElapsedTimer clock;
    clock.start();
    mix->click();
    QTRY_VERIFY_WITH_TIMEOUT(handled(spy, 0x03) >= 10, 10000);
    const qint64 ms = clock.elapsed();
    mix->click();
    qInfo("joint preview: %d frames in %lld ms", handled(spy, 0x03), ms);
    QCOMPARE(mix->text(), QString("Joint Preview"));
    QVERIFY(testutil::lines(m_window->hintLog()).isEmpty()); // no failed frame
    for (const char* view : { "rgbImgLabel", "irImgLabel" }) {
        const QImage shown
            = m_window->findChild<ImgLabel*>(view)->pixmap(Qt::ReturnByValue).toImage();
        // The views start out light grey. One differing point is enough, as a frame may happen to
        // have that very grey at the other.
        QVERIFY(shown.pixel(240, 320) != QColor(Qt::lightGray).rgb()
            || shown.pixel(100, 100) != QColor(Qt::lightGray).rgb());
    }
    auto* label = m_window->findChild<ImgLabel*>("irImgLabel");
    const QPoint at(100, 200);
    // Sent straight to the label, so the real pointer plays no part. The preview has stopped, and
    // the read-out uses the last frame.
    QMouseEvent move(QEvent::MouseMove, at, label->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(label, &move);
    QVERIFY(m_window->findChild<QLabel*>("pixLabel")->text().startsWith("Pt[100, 200]: "));

    QPushButton* tof = m_window->findChild<QPushButton*>("getTofDistBtn");
    tof->click();
    QTRY_VERIFY_WITH_TIMEOUT(testutil::lines(m_window->hintLog()).size() >= 2, 5000);
    tof->click();
    // A failed reading would leave a line of another form and be caught here.
    for (const QString& line : testutil::lines(m_window->hintLog()))
        QVERIFY2(QRegularExpression("^TOF: \\d+$").match(line).hasMatch(), qPrintable(line));
}

void tst_PanelsSim::usersAndRemoteEnrollment()
{
    QTextEdit* log = m_window->hintLog();
    // Add a user through the dialog that "Add User" opens.
    testutil::whenModal([](QWidget* dlg) {
        testutil::click(dlg, "getEmptyUIDBtn");
        dlg->findChild<QLineEdit*>("userNameEdit")->setText("Zoë");
        testutil::click(dlg, "createBtn");
    });
    // The click returns only once the modal dialog has closed, so its answer is set up beforehand
    // and the log is complete afterwards.
    m_window->findChild<QPushButton*>("addUserBtn")->click();
    const QStringList added = testutil::lines(log);
    QCOMPARE(added.mid(added.size() - 2),
        (QStringList { "Empty user ID getting succeeded.", "User created." }));

    log->clear();
    m_window->findChild<QPushButton*>("getUserListBtn")->click();
    QStringList listed = testutil::lines(log);
    // value() gives an empty string when there are too few lines, so the comparison fails instead
    // of crashing. The four users include the one just added.
    QCOMPARE(listed.value(2), QString("User count：4"));
    QVERIFY(listed.contains("UID:4, username: Zoë, feature count:0"));

    // Remote enrollment: start, let the terminal finish, load.
    QVERIFY(QDir().mkpath(remoteDir()));
    testutil::whenModal([](QWidget* dlg) {
        testutil::click(dlg, "startBtn");
        // qWait keeps events running, so the enrollment of 200 ms can finish before its result is
        // read.
        QTest::qWait(600);
        testutil::click(dlg, "readBtn");
        dlg->close();
    });
    log->clear();
    m_window->findChild<QPushButton*>("remoteEnrollBtn")->click();
    const QStringList loaded = testutil::lines(log);
    QCOMPARE(loaded.filter(QRegularExpression("^Firmware saved：")).size(), 5);
    QCOMPARE(loaded.last(), "Features saved：" + remoteDir() + "/remote_feat.bin");
    // 540 x 720 x 2 = 777600: each file holds a pair of one-byte-per-pixel images. A missing file
    // has size 0 and fails too.
    for (int n = 1; n <= 5; ++n)
        QCOMPARE(QFileInfo(remoteDir() + QString("/remote_img%1.raw").arg(n)).size(), 777600);

    // The saved features import for the new user.
    m_window->findChild<QSpinBox*>("userIdSpin")->setValue(4);
    // Set before the click, because the file dialog blocks until it is answered.
    testutil::answerFileDialog(remoteDir() + "/remote_feat.bin");
    log->clear();
    m_window->findChild<QPushButton*>("importFeatureBtn")->click();
    QCOMPARE(testutil::lines(log), QStringList { "Feature file importing succeeded." });
    log->clear();
    m_window->findChild<QPushButton*>("getUserListBtn")->click();
    // The count was 0 after the user was added, so both features come from the imported file.
    QVERIFY(testutil::lines(log).contains("UID:4, username: Zoë, feature count:2"));
}

QTEST_MAIN(tst_PanelsSim)
#include "tst_PanelsSim.moc"
