// Message listening against the terminal simulator, in-process: after a
// connect the simulator follows the address it was told and its pushed
// messages appear in the listening panel.

#include "TestUtil.h"
#include "app/MainWindow.h"
#include "link/CmdClient.h"
#include "sim/TerminalServer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QtTest>

class tst_WatchSim : public QObject
{
    Q_OBJECT

private slots:
    void pushedMessagesAppear();
};

void tst_WatchSim::pushedMessagesAppear()
{
    sim::TerminalServer sim;
    QVERIFY(sim.listen());
    MainWindow window;
    window.show();
    window.findChild<QLineEdit*>("ipEdit")->setText("127.0.0.1");
    window.findChild<QSpinBox*>("portSpin")->setValue(sim.serverPort());
    window.findChild<QLineEdit*>("watchPortEdit")->setText("0");
    testutil::click(&window, "openBtn");

    auto* watch = window.findChild<QTextEdit*>("watchText");
    auto dataLines
        = [watch] { return testutil::lines(watch).filter(QRegularExpression("^Data In:")); };
    QTRY_VERIFY(testutil::lines(watch).filter("Recieve connect: [127.0.0.1:").size() == 1);
    QTRY_VERIFY(!dataLines().isEmpty());

    // A mode change is pushed, too.
    const int before = dataLines().size();
    QVERIFY(window.client()->setMode(3));
    QTRY_VERIFY(dataLines().size() > before);
    QVERIFY(dataLines().last().contains("mode"));
}

QTEST_MAIN(tst_WatchSim)
#include "tst_WatchSim.moc"
