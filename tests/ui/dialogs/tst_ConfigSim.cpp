// The three configuration dialogs against the terminal simulator: each loads,
// sets, exports and imports, and the terminal then holds what was sent; the
// exported files hold the bytes exactly as the terminal returned them.

#include "ConfigFixture.h"
#include "Modal.h"
#include "sim/TerminalServer.h"
#include "ui/dialogs/OutputCfgDlg.h"
#include "ui/dialogs/setSysInfoDlg.h"
#include "ui/dialogs/vendorCfgDlg.h"
#include "ui/hintlog/HintLog.h"

#include <QInputDialog>
#include <QPushButton>
#include <QTemporaryDir>

// Clicks the dialogs' own buttons, then compares the log text and the simulator's model, so the
// checks cover both what the operator reads and what the terminal holds. init() gives each run a
// new simulator, log and connected client; the test builds its dialogs on the last two, and
// cleanup() takes all three down. The document test runs once per configuration kind, with one
// flag choosing the dialog, the button names and the model's document. The other test covers
// commands that carry a single value.
class tst_ConfigSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void documentRoundTrip_data();
    void documentRoundTrip();
    void correctionAndSerial();

private:
    QStringList log() const { return testutil::lines(m_hint.get()); }

    std::unique_ptr<sim::TerminalServer> m_sim;
    std::unique_ptr<QTextEdit> m_hint;
    std::unique_ptr<CmdClient> m_client;
};

void tst_ConfigSim::init()
{
    m_sim = std::make_unique<sim::TerminalServer>();
    QVERIFY(m_sim->listen());
    m_hint = std::make_unique<QTextEdit>();
    m_client = std::make_unique<CmdClient>();
    hintlog::attach(m_client.get(), &CmdClient::hintLine, m_hint.get());
    QVERIFY(m_client->connectDevice("127.0.0.1", m_sim->serverPort()));
    // Drops whatever connecting logged, so that exact line counts in the tests start from an empty
    // log.
    m_hint->clear();
}

void tst_ConfigSim::cleanup()
{
    // A count above zero means an answer was prepared for a modal window that never took it.
    QCOMPARE(testutil::pendingModalAnswers(), 0);
    // The client goes first: its hintLine signal feeds the log, and it is connected to the server.
    m_client.reset();
    m_hint.reset();
    m_sim.reset();
}

void tst_ConfigSim::documentRoundTrip_data()
{
    QTest::addColumn<bool>("vendor");
    QTest::newRow("output configuration") << false;
    QTest::newRow("vendor configuration") << true;
}

void tst_ConfigSim::documentRoundTrip()
{
    QFETCH(bool, vendor);
    std::unique_ptr<QDialog> dlg;
    if (vendor)
        dlg = std::make_unique<vendorCfgDlg>(m_client.get(), m_hint.get());
    else
        dlg = std::make_unique<OutputCfgDlg>(m_client.get(), m_hint.get());
    auto held = [&]() -> QByteArray {
        // Reads the model anew at each call, so a comparison sees the state after the latest
        // click.
        return vendor ? m_sim->model().vendorCfg() : m_sim->model().outputCfg();
    };
    auto click = [&](const char* output, const char* vendorName) {
        QTest::mouseClick(
            dlg->findChild<QPushButton*>(vendor ? vendorName : output), Qt::LeftButton);
    };
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));

    // Load shows the terminal's document; a Set of it sends back an equal one.
    const QByteArray original = held();
    click("getBtn", "getCfgBtn");
    QCOMPARE(log().size(), 1);
    // The edit widgets carry the JSON member's name as object name, spaces included.
    const QString edited = vendor ? "local ip" : "remote ip";
    dlg->findChild<QLineEdit*>(edited)->setText("10.20.30.40");
    click("setBtn", "setCfgBtn");
    QCOMPARE(log().last(), vendor ? QString("Cfg data issued") : QString("Cfg data issued."));
    QVERIFY(held() != original);
    // The quotes make sure the address arrived as a whole JSON string.
    QVERIFY(held().contains("\"10.20.30.40\""));

    // Export writes the terminal's bytes unchanged.
    const QString file = QCoreApplication::applicationDirPath()
        + (vendor ? "/rn540_vendor.cfg" : "/rn540_output.cfg");
    click("exportBtn", "exportVendorJsonBtn");
    QCOMPARE(cfgtest::fileBytes(file), held());

    // Import sends a file unchanged, and the terminal holds it.
    QTemporaryDir dir;
    const QString chosen = dir.filePath("import.cfg");
    // One member only: if the terminal merged the import into the document it held, the comparison
    // below would fail.
    const QByteArray imported = vendor ? R"({"dev info":{"manufacture name":"imported"}})"
                                       : R"({"data block":{"sys mode":1}})";
    QFile f(chosen);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(imported);
    f.close();
    // Prepared before the click, because the click does not return until the file dialog has been
    // answered.
    testutil::answerFileDialog(chosen);
    click("importBtn", "importVendorJsonBtn");
    QCOMPARE(log().last(), QString("Cfg file issued."));
    QCOMPARE(held(), imported);
    // Export writes beside the test program, outside the temporary directory, so its file is
    // removed by hand.
    QFile::remove(file);
}

void tst_ConfigSim::correctionAndSerial()
{
    vendorCfgDlg dlg(m_client.get(), m_hint.get());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    testutil::whenModal([](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        QVERIFY(input);
        // A negative value shows that the sign survives both the correction and the reading back.
        input->setIntValue(-37);
        input->accept();
    });
    testutil::click(&dlg, "calibTofBtn");
    QCOMPARE(m_sim->model().tofBias(), -37);
    testutil::click(&dlg, "getTofBiasBtn");
    QCOMPARE(log(), (QStringList { "TOF bias corrected.", "TOF corrected value：-37" }));
    testutil::click(&dlg, "setRtcBtn");
    testutil::click(&dlg, "getRtcBtn");
    // Only the year is compared, since the clock runs on between setting and reading.
    QVERIFY(log().last().startsWith(QString("RTC time：%1-").arg(QDate::currentDate().year())));

    setSysInfoDlg factory(m_client.get(), m_hint.get());
    factory.show();
    QVERIFY(QTest::qWaitForWindowExposed(&factory));
    testutil::click(&factory, "randomSerialBtn");
    // The serial is random, so the expected value is taken from the field before it is sent.
    const QString serial = factory.findChild<QLineEdit*>("serialEdit")->text();
    testutil::click(&factory, "setSerialBtn");
    QCOMPARE(log().last(), QString("Serial number set succeded."));
    QCOMPARE(m_sim->model().serial(), serial.toLatin1());
}

QTEST_MAIN(tst_ConfigSim)
#include "tst_ConfigSim.moc"
