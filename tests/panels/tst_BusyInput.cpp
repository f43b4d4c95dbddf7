// Input given while an operator's command waits, sent by the X server as an
// operator's would be (Qt Test's own events bypass the platform's queue):
// a wait cursor shows during the wait, and what was clicked or typed is
// dropped rather than carried out once the wait ends. Runs under xvfb-run
// with the xcb platform; xdotool sends the input.
#include "PanelFixture.h"
#include "link/CmdClient.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace panelstest;

namespace {

bool ended(QProcess& p)
{
    return p.state() == QProcess::NotRunning || p.waitForFinished(5000);
}

} // namespace

class tst_BusyInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void inputDuringWaitIsDropped();
    void previewStopsWhileFramesWait();
    void inputDuringConnectIsDropped();

private:
    // Starts xdotool with `args` after `afterMs`, without waiting for it.
    void xdotoolLater(QProcess* p, int afterMs, const QStringList& args);
    QStringList clickOn(QWidget* w) const;

    ConnectedWindow m_w;
};

void tst_BusyInput::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(),
        "xdotool is missing: scripts/setup.sh installs it");
}

void tst_BusyInput::init()
{
    QVERIFY(m_w.open());
    // Without a window manager the window is given the keyboard by hand.
    m_w.window->activateWindow();
    QTRY_VERIFY(m_w.window->isActiveWindow());
}

void tst_BusyInput::cleanup()
{
    m_w.close();
    QVERIFY(!QApplication::overrideCursor());
}

void tst_BusyInput::xdotoolLater(QProcess* p, int afterMs, const QStringList& args)
{
    const QStringList shell { "-c", QString("sleep %1; exec xdotool \"$@\"").arg(afterMs / 1000.0),
        "xdotool" };
    p->start("sh", shell + args);
    QVERIFY(p->waitForStarted());
}

QStringList tst_BusyInput::clickOn(QWidget* w) const
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    return { "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" };
}

void tst_BusyInput::inputDuringWaitIsDropped()
{
    QLineEdit* typedInto = m_w.child<QLineEdit>("ipEdit");
    typedInto->setFocus();
    QTRY_VERIFY(typedInto->hasFocus());
    const QString typedBefore = typedInto->text();

    // Get User List answered late; meanwhile Empty Mode is clicked and a key
    // typed into the focused field.
    FakeTerminal::Reply late;
    late.bytes = FakeTerminal::status(0, R"({"user_list":[]})");
    late.delayMs = 800;
    m_w.term->enqueue(late);
    QProcess click;
    QProcess key;
    xdotoolLater(&click, 250, clickOn(m_w.button("idealBtn")));
    xdotoolLater(&key, 300, { "type", "7" });

    bool inputSentDuringWait = true;
    auto sentDuringWait = [&](int, QProcess::ExitStatus) {
        inputSentDuringWait = inputSentDuringWait && m_w.window->client()->isBusy();
    };
    connect(&click, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        sentDuringWait);
    connect(
        &key, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, sentDuringWait);
    Qt::CursorShape cursorDuringWait = Qt::ArrowCursor;
    QTimer::singleShot(600, this, [&] {
        if (QApplication::overrideCursor())
            cursorDuringWait = QApplication::overrideCursor()->shape();
    });

    m_w.click("getUserListBtn");
    QVERIFY(ended(click));
    QVERIFY(ended(key));
    QCOMPARE(click.exitCode(), 0);
    QCOMPARE(key.exitCode(), 0);
    QVERIFY2(inputSentDuringWait, "xdotool ended after the wait: the machine is too slow");

    // Time for anything kept back to arrive: nothing follows the wait.
    QTest::qWait(500);
    QCOMPARE(m_w.codes(), QList<int> { wire::spec(wire::Op::GetUserList).code });
    QCOMPARE(typedInto->text(), typedBefore);
    QVERIFY(m_w.lines().contains("User count：0"));
    QCOMPARE(cursorDuringWait, Qt::WaitCursor);
    QVERIFY(!QApplication::overrideCursor());

    // The same click and key when nothing waits are carried out: they hit
    // their widgets.
    m_w.term->enqueue(FakeTerminal::status(0));
    QProcess again;
    xdotoolLater(&again, 0, clickOn(m_w.button("idealBtn")));
    QTRY_COMPARE(m_w.codes().size(), 2);
    QCOMPARE(m_w.codes().last(), int(wire::spec(wire::Op::SetMode).code));
    QVERIFY(ended(again));
    typedInto->setFocus();
    QProcess typed;
    xdotoolLater(&typed, 0, { "type", "7" });
    QTRY_COMPARE(typedInto->text(), typedBefore + "7");
    QVERIFY(ended(typed));
}

void tst_BusyInput::previewStopsWhileFramesWait()
{
    // Frames that keep the preview in its waits most of the time: the Stop
    // click lands in one, and still stops the preview.
    for (int i = 0; i < 40; ++i) {
        FakeTerminal::Reply frame = rawReply(pattern(i));
        frame.delayMs = 50;
        m_w.term->enqueue(frame);
    }
    QPushButton* toggle = m_w.button("showRgbBtn");
    const QString idle = toggle->text();
    m_w.click("showRgbBtn");
    QVERIFY(toggle->text() != idle);
    Qt::CursorShape cursorDuringFrames = Qt::ArrowCursor;
    QTimer::singleShot(120, this, [&] {
        if (QApplication::overrideCursor())
            cursorDuringFrames = QApplication::overrideCursor()->shape();
    });
    QProcess click;
    xdotoolLater(&click, 200, clickOn(toggle));
    QTRY_COMPARE_WITH_TIMEOUT(toggle->text(), idle, 1500);
    QVERIFY(ended(click));
    QCOMPARE(cursorDuringFrames, Qt::ArrowCursor);
    QVERIFY(!m_w.lines().contains("Palmprint image acquisition failed."));
}

// Refresh Connect to a terminal that does not answer the connect (a listener
// whose backlog is full drops the handshake): the connect shows the wait
// cursor, and a key typed meanwhile is dropped.
void tst_BusyInput::inputDuringConnectIsDropped()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&at), size) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) == 0);
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&at), sizeof at);
        queued.push_back(c);
    }
    QTest::qWait(100);

    QLineEdit* typedInto = m_w.child<QLineEdit>("ipEdit");
    typedInto->setFocus();
    QTRY_VERIFY(typedInto->hasFocus());
    const QString typedBefore = typedInto->text();
    m_w.child<QSpinBox>("portSpin")->setValue(ntohs(at.sin_port));
    QProcess key;
    xdotoolLater(&key, 400, { "type", "7" });
    Qt::CursorShape cursorDuringConnect = Qt::ArrowCursor;
    QTimer::singleShot(1000, this, [&] {
        if (QApplication::overrideCursor())
            cursorDuringConnect = QApplication::overrideCursor()->shape();
    });
    m_w.click("openBtn");
    QVERIFY(ended(key));
    QTest::qWait(300);
    QVERIFY2(m_w.lines().contains("Connecting failed."), qPrintable(m_w.lines().join('\n')));
    QCOMPARE(cursorDuringConnect, Qt::WaitCursor);
    QCOMPARE(typedInto->text(), typedBefore);
    for (int c : queued)
        ::close(c);
    ::close(listener);
}

QTEST_MAIN(tst_BusyInput)
#include "tst_BusyInput.moc"
