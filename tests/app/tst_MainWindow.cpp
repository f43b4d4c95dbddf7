// The window shell: its fixed layout, connect, Refresh Connect and Disconnect
// with their lines, and the panels that follow the connection.

#include "FakeTerminal.h"
#include "TestUtil.h"
#include "app/MainWindow.h"
#include "ui/hintlog/HintLog.h"
#include "wire/Wire.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTextEdit>
#include <QtTest>

#include <memory>

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startState();
    void tabWalksThePanelsInOrder();
    void connectFailsOnWrongAddress();
    void connectRefreshDisconnect();
    void refreshConnectThatFails();
    void terminalClosesConnection();
    void anyModeConnectsOverTcp();
    void enterConnects_data();
    void enterConnects();
    void logsKeepNoHistory_data();
    void logsKeepNoHistory();
    void windowIcon();

private:
    template <typename T> T* child(const char* name) const
    {
        return testutil::child<T>(m_window.get(), name);
    }
    QStringList log() const { return testutil::lines(child<QTextEdit>("infoText")); }
    bool panelsEnabled(bool on) const;
    void click(const char* button) { testutil::click(m_window.get(), button); }
    void pointAt(quint16 port);
    // Requests seen with the given command code.
    int requestsWithCode(quint8 code) const;

    std::unique_ptr<FakeTerminal> m_term;
    std::unique_ptr<MainWindow> m_window;
};

void tst_MainWindow::init()
{
    m_term = std::make_unique<FakeTerminal>();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // A free listening port, so that parallel test runs do not collide.
    child<QLineEdit>("watchPortEdit")->setText("0");
}

void tst_MainWindow::cleanup()
{
    m_window.reset();
    m_term.reset();
}

bool tst_MainWindow::panelsEnabled(bool on) const
{
    for (const char* name : { "videoCtrlGroup", "userOpGroup", "settingsGroup", "watchGroup" }) {
        if (child<QGroupBox>(name)->isEnabled() != on)
            return false;
    }
    return true;
}

void tst_MainWindow::pointAt(quint16 port)
{
    QLineEdit* ip = child<QLineEdit>("ipEdit");
    ip->setText("  127.0.0.1 ");
    child<QSpinBox>("portSpin")->setValue(port);
}

int tst_MainWindow::requestsWithCode(quint8 code) const
{
    int n = 0;
    for (const QByteArray& f : m_term->requests())
        n += quint8(f.at(wire::kHeaderSize)) == code;
    return n;
}

void tst_MainWindow::startState()
{
    QCOMPARE(m_window->windowTitle(), QString("Manova"));
    QVERIFY(panelsEnabled(false));
    QVERIFY(child<QGroupBox>("connGroup")->isEnabled());
    QVERIFY(child<QGroupBox>("hintGroup")->isEnabled());
    QCOMPARE(child<QLineEdit>("ipEdit")->text(), QString("192.168.31.5"));
    QCOMPARE(child<QSpinBox>("portSpin")->value(), 20086);
    QComboBox* mode = child<QComboBox>("connModeCombo");
    QCOMPARE(mode->count(), 3);
    QCOMPARE(mode->itemData(2).toString(), QString("Uart"));
    // Fixed size: the user cannot resize the window.
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    QCOMPARE(child<QTextEdit>("infoText")->size(), QSize(320, 200));

    click("closeBtn");
    QVERIFY(log().isEmpty());

    child<QTextEdit>("infoText")->setPlainText("x");
    click("clearInfoTextBtn");
    QVERIFY(log().isEmpty());
}

void tst_MainWindow::tabWalksThePanelsInOrder()
{
    // The Hint panel is made before the others, since they write into its
    // log, and still comes between Message Listening and Settings.
    QStringList groups;
    for (QWidget* w = m_window->nextInFocusChain(); w != m_window.get();
         w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        const QWidget* g = w;
        while (g && !qobject_cast<const QGroupBox*>(g))
            g = g->parentWidget();
        // Outside the panels: the scroll area of a small screen.
        if (g && (groups.isEmpty() || groups.last() != g->objectName()))
            groups << g->objectName();
    }
    QCOMPARE(groups,
        (QStringList { "videoCtrlGroup", "userOpGroup", "watchGroup", "hintGroup", "settingsGroup",
            "connGroup" }));
}

void tst_MainWindow::connectFailsOnWrongAddress()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    pointAt(closedPort);
    click("openBtn");
    QCOMPARE(log(), (QStringList { "Connecting failed.", "Fail to connect the device." }));
    QVERIFY(panelsEnabled(false));
    QCOMPARE(child<QPushButton>("openBtn")->text(), QString("Connect"));
}

void tst_MainWindow::connectRefreshDisconnect()
{
    pointAt(m_term->port());
    m_term->enqueue(FakeTerminal::status(0)); // the listening address (0x08)
    click("openBtn");
    QCOMPARE(log(), (QStringList { "Device connected.", "Device connected." }));
    QVERIFY(panelsEnabled(true));
    QCOMPARE(child<QPushButton>("openBtn")->text(), QString("Refresh Connect"));
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Stop Listening"));
    QCOMPARE(requestsWithCode(0x08), 1);
    QVERIFY(testutil::lines(child<QTextEdit>("watchText")).last().startsWith("Local Address："));

    // Refresh Connect while listening: listening restarts, the terminal is told again.
    m_term->enqueue(FakeTerminal::status(0));
    click("openBtn");
    QTRY_COMPARE(m_term->connectionsAccepted(), 2);
    QTRY_COMPARE(requestsWithCode(0x08), 2);
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Stop Listening"));

    child<QTextEdit>("infoText")->clear();
    click("closeBtn");
    QCOMPARE(log(),
        (QStringList { "The connection is abandoned.", "The connection has been abandoned." }));
    QVERIFY(panelsEnabled(false));
    QCOMPARE(child<QPushButton>("openBtn")->text(), QString("Connect"));
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Start Listening"));
    QTRY_VERIFY(!m_term->hasPeer());
}

void tst_MainWindow::refreshConnectThatFails()
{
    pointAt(m_term->port());
    m_term->enqueue(FakeTerminal::status(0));
    click("openBtn");
    QVERIFY(panelsEnabled(true));

    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    child<QSpinBox>("portSpin")->setValue(closedPort);
    child<QTextEdit>("infoText")->clear();
    click("openBtn");
    QCOMPARE(log(), (QStringList { "Connecting failed.", "Fail to connect the device." }));
    // The window still looks connected; commands fail until a connect succeeds.
    QVERIFY(panelsEnabled(true));
    QCOMPARE(child<QPushButton>("openBtn")->text(), QString("Refresh Connect"));
}

void tst_MainWindow::terminalClosesConnection()
{
    pointAt(m_term->port());
    m_term->enqueue(FakeTerminal::status(0));
    click("openBtn");
    QVERIFY(panelsEnabled(true));
    child<QTextEdit>("infoText")->clear();

    m_term->closeConnection();
    QTRY_COMPARE(log(), QStringList { "The terminal closed the connection." });
    // The panels stay as they are; the next command fails as it sends.
    QVERIFY(panelsEnabled(true));
    QCOMPARE(child<QPushButton>("openBtn")->text(), QString("Refresh Connect"));
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Stop Listening"));
    click("idealBtn");
    QCOMPARE(log().mid(1),
        (QStringList { "Fail to send the data packet：-1", "Instruction sending failed." }));

    // Disconnect afterwards says only its own lines.
    child<QTextEdit>("infoText")->clear();
    click("closeBtn");
    QTest::qWait(50);
    QCOMPARE(log(),
        (QStringList { "The connection is abandoned.", "The connection has been abandoned." }));
}

void tst_MainWindow::anyModeConnectsOverTcp()
{
    child<QComboBox>("connModeCombo")->setCurrentIndex(2);
    pointAt(m_term->port());
    m_term->enqueue(FakeTerminal::status(0));
    click("openBtn");
    QCOMPARE(log().first(), QString("Device connected."));
    QTRY_VERIFY(m_term->hasPeer());
}

void tst_MainWindow::enterConnects_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::newRow("IP, Return") << "ipEdit" << int(Qt::Key_Return);
    QTest::newRow("IP, Enter") << "ipEdit" << int(Qt::Key_Enter);
    QTest::newRow("Port, Return") << "portSpin" << int(Qt::Key_Return);
    QTest::newRow("Port, Enter") << "portSpin" << int(Qt::Key_Enter);
}

// Enter in the IP or Port field connects as the Connect button does; a
// second Enter is a Refresh Connect.
void tst_MainWindow::enterConnects()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    pointAt(m_term->port());
    QWidget* w = child<QWidget>(qPrintable(field));
    m_term->enqueue(FakeTerminal::status(0));
    w->setFocus();
    QTest::keyClick(w, Qt::Key(key));
    QCOMPARE(log(), (QStringList { "Device connected.", "Device connected." }));
    QCOMPARE(child<QPushButton>("openBtn")->text(), QString("Refresh Connect"));
    QCOMPARE(requestsWithCode(0x08), 1);

    m_term->enqueue(FakeTerminal::status(0));
    QTest::keyClick(w, Qt::Key(key));
    QTRY_COMPARE(m_term->connectionsAccepted(), 2);
}

// The window shows the tool's own icon, from the program's resources.
void tst_MainWindow::logsKeepNoHistory_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("clearButton");

    QTest::newRow("hint log") << "infoText"
                              << "clearInfoTextBtn";
    QTest::newRow("listening panel") << "watchText"
                                     << "clearWatchTextBtn";
}

// The logs are read, not edited: no undo history grows with their lines, and
// typing changes nothing; "Clear" still empties them, and they stay so.
void tst_MainWindow::logsKeepNoHistory()
{
    QFETCH(QString, log);
    QFETCH(QString, clearButton);

    pointAt(m_term->port());
    m_term->enqueue(FakeTerminal::status(0)); // the listening address (0x08)
    click("openBtn");
    QVERIFY(panelsEnabled(true)); // the listening panel's Clear can be pressed
    QTextEdit* text = child<QTextEdit>(qPrintable(log));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; ++i)
            hintlog::append(text, QStringLiteral("Data In:door %1 opened").arg(i));
        QCOMPARE(text->document()->availableUndoSteps(), 0);
        QVERIFY(text->isReadOnly());
        const QString shown = text->toPlainText();
        text->setFocus();
        QTest::keyClicks(text, "typed");
        QTest::keyClick(text, Qt::Key_Backspace);
        QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text->toPlainText(), shown);
        click(qPrintable(clearButton));
        QVERIFY(text->document()->isEmpty());
    }
}

void tst_MainWindow::windowIcon()
{
    const QIcon icon = m_window->windowIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage();
    QVERIFY(!image.isNull());
    // The icon's blue ground beside the hand, not an empty pixmap.
    QCOMPARE(image.pixelColor(56, 32).name(), QString("#2d5f8b"));
}

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
