// The device-information dialog against a scripted terminal: Load into the
// widgets, the Set document in the writer's exact text, Export and Import, the
// clock and the distance-sensor correction.

#include "ConfigFixture.h"
#include "Modal.h"
#include "ui/dialogs/vendorCfgDlg.h"

#include <QDateTime>
#include <QGroupBox>
#include <QInputDialog>
#include <QPushButton>
#include <QTemporaryDir>

// Plays the terminal's side of each exchange and checks the dialog from both ends: what its
// widgets and log show, and the exact bytes it sends. A test queues the terminal's reply, and the
// answer to any modal dialog, before it clicks, since most checks follow at once. Each test or
// data row gets a new link and a new dialog from init(), so the dialog starts with its default
// values and disabled groups. Commands that are refused, cancelled or not supported are checked
// through their log lines and the number of requests.
class tst_vendorCfgDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void load_data();
    void load();
    void loadThatFails();
    void setBeforeLoad();
    void setAfterLoadSendsWhatIsShown();
    void exportAndImport();
    void readClock_data();
    void readClock();
    void setClock();
    void readCorrection();
    void setCorrection_data();
    void setCorrection();
    void notSupported();

private:
    void click(const char* name) { testutil::click(m_dlg.get(), name); }
    // True only if both groups are in the state asked for. With one enabled and the other disabled
    // it is false for either argument, so groupsEnabled(false) is stricter than
    // !groupsEnabled(true).
    bool groupsEnabled(bool on) const
    {
        return m_dlg->findChild<QGroupBox*>("devInfoGroup")->isEnabled() == on
            && m_dlg->findChild<QGroupBox*>("basicGroup")->isEnabled() == on;
    }
    // Queues the document as a successful reply and then clicks Load. This overload is outside the
    // slots section, so the test runner does not call it as a test.
    void load(const QByteArray& doc)
    {
        m_link->term->enqueue(FakeTerminal::status(0, doc));
        click("getCfgBtn");
    }

    std::unique_ptr<cfgtest::Link> m_link;
    std::unique_ptr<vendorCfgDlg> m_dlg;
};

void tst_vendorCfgDlg::init()
{
    m_link = std::make_unique<cfgtest::Link>();
    QVERIFY(m_link->connect());
    m_dlg = std::make_unique<vendorCfgDlg>(m_link->client.get(), m_link->hint.get());
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

void tst_vendorCfgDlg::cleanup()
{
    // A leftover answer means that a modal dialog the test prepared for never opened.
    QCOMPARE(testutil::pendingModalAnswers(), 0);
    m_dlg.reset();
    m_link.reset();
}

void tst_vendorCfgDlg::load_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("full document")
        << QByteArray(R"({"dev info":{"manufacture name":"Corvane","dev notes":"备注",
                           "dev location desc":"gate 1","sound volume":31,"user dev type":1},
                         "work param":{"local ip":"192.168.31.5","local port":20086,
                           "gateway ip":"192.168.31.1","auto reboot":0,"auto reboot time":75,
                           "remote enroll func":1},"sys set":null})")
        << QStringList { "manufacture name=Corvane", "dev notes=备注", "dev location desc=gate 1",
               "sound volume=31", "user dev type=1", "local ip=192.168.31.5", "local port=20086",
               "gateway ip=192.168.31.1", "auto reboot=0", "auto reboot time=75",
               "remote enroll func=1" }
        << QStringList();
    // Only the volume adds a line. The values shown match the defaults that setBeforeLoad() sends,
    // except for the last flag: 7 turns into 1 although the default is 0, so it is converted and
    // not ignored.
    QTest::newRow("out-of-range values: one line, the rest applied or ignored")
        << QByteArray(R"({"dev info":{"sound volume":40,"user dev type":2,
                           "manufacture name":"v"},
                         "work param":{"auto reboot":5,"auto reboot time":1440,
                           "remote enroll func":7,"local port":80}})")
        << QStringList { "sound volume=0", "user dev type=0", "manufacture name=v", "auto reboot=1",
               "auto reboot time=270", "remote enroll func=1", "local port=1000" }
        << QStringList { "Wrong volume data." };
    // The 40 digits are cut to 32 characters and the address from 19 to 15. Loading does not check
    // that an address is numeric.
    QTest::newRow("texts longer than their fields are cut; addresses shown as sent")
        << QByteArray(R"({"dev info":{"dev notes":"0123456789012345678901234567890123456789"},
                         "work param":{"local ip":"abc.def.ghi.jkl.mno"}})")
        << QStringList { "dev notes=01234567890123456789012345678901", "local ip=abc.def.ghi.jkl" }
        << QStringList();
    // The types are treated differently: a string where a number belongs is skipped with a line,
    // while the number 3 in a text member is shown as text. Without a work param object the port
    // keeps its default of 1000.
    QTest::newRow("no work param, a wrong type skipped")
        << QByteArray(R"({"dev info":{"sound volume":"5","dev location desc":3}})")
        << QStringList { "sound volume=0", "dev location desc=3", "local port=1000" }
        << QStringList { "The member \"sound volume\" of \"dev info\" is not a 32-bit integer; "
                         "it was skipped." };
}

void tst_vendorCfgDlg::load()
{
    QFETCH(QByteArray, doc);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, lines);
    // The groups start disabled, so the check at the end proves that loading enabled them.
    QVERIFY(groupsEnabled(false));
    load(doc);
    // Loading sends a bare command: the count 01 covers only the command byte 18, with no payload
    // after it.
    QCOMPARE(m_link->term->lastRequest(), QByteArray::fromHex("eac500000118"));
    // The names to look up come from the expected rows, so a data row checks only the members it
    // lists.
    QCOMPARE(cfgtest::shownValues(m_dlg.get(), cfgtest::memberNames(shown)), shown);
    // The size is in bytes, not characters: the two Chinese characters of the first row count as
    // six in UTF-8. This line comes before any complaint about the content.
    QCOMPARE(
        m_link->lines(), QStringList { QString("cfg file loaded：%1").arg(doc.size()) } + lines);
    QVERIFY(groupsEnabled(true));
}

void tst_vendorCfgDlg::loadThatFails()
{
    // The five bytes are received, and logged as such, before parsing fails. This case has to run
    // first, because the failed read below enables the groups and they could no longer be seen
    // disabled.
    load("{oops");
    QCOMPARE(m_link->lines(), (QStringList { "cfg file loaded：5", "json parsing failed." }));
    QVERIFY(groupsEnabled(false));

    // A failed read still opens the groups for editing by hand.
    m_link->hint->clear();
    m_link->term->enqueue(FakeTerminal::status(3));
    click("getCfgBtn");
    QCOMPARE(m_link->lines(), QStringList { "Unknown error." });
    QVERIFY(groupsEnabled(true));
}

void tst_vendorCfgDlg::setBeforeLoad()
{
    m_link->term->enqueue(FakeTerminal::status(0));
    click("setCfgBtn");
    QCOMPARE(m_link->lines(), QStringList { "Cfg data issued" });
    // The text is compared byte for byte: members sorted by name, tabs for indentation, a space on
    // both sides of each colon and no newline at the end. Empty texts are sent as empty strings,
    // but the two empty addresses are left out altogether.
    QCOMPARE(m_link->lastPayload(),
        QByteArray("{\n"
                   "\t\"dev info\" : \n"
                   "\t{\n"
                   "\t\t\"dev location desc\" : \"\",\n"
                   "\t\t\"dev notes\" : \"\",\n"
                   "\t\t\"manufacture name\" : \"\",\n"
                   "\t\t\"sound volume\" : 0,\n"
                   "\t\t\"user dev type\" : 0\n"
                   "\t},\n"
                   "\t\"sys set\" : null,\n"
                   "\t\"work param\" : \n"
                   "\t{\n"
                   "\t\t\"auto reboot\" : 1,\n"
                   "\t\t\"auto reboot time\" : 270,\n"
                   "\t\t\"local port\" : 1000,\n"
                   "\t\t\"remote enroll func\" : 0\n"
                   "\t}\n"
                   "}"));
}

void tst_vendorCfgDlg::setAfterLoadSendsWhatIsShown()
{
    // Each value tests a different rule on the way back out: a text outside ASCII, a port below
    // the field's range, an address with a part above 255 and an address with an empty part.
    load(R"({"dev info":{"manufacture name":"Corvané"},
             "work param":{"local port":80,"local ip":"192.168.1.256","gateway ip":"1..2.3"}})");
    m_link->term->enqueue(FakeTerminal::status(0));
    click("setCfgBtn");
    const QByteArray sent = m_link->lastPayload();
    // The expected text goes through UTF-8 because the accented letter takes two bytes in the
    // payload.
    QVERIFY(sent.contains(QString("\"manufacture name\" : \"Corvané\"").toUtf8()));
    // The port sent is the 1000 that the field shows, not the 80 that was loaded.
    QVERIFY(sent.contains("\"local port\" : 1000"));
    QVERIFY(sent.contains("\"gateway ip\" : \"1..2.3\""));
    // The 256 makes the dialog leave the whole member out, so not even its name may appear. The
    // gateway address above is sent just as it is shown.
    QVERIFY(!sent.contains("local ip"));
}

void tst_vendorCfgDlg::exportAndImport()
{
    // Must match the fixed path the export button writes to, beside the test binary, because
    // export does not ask for a file.
    const QString path = QCoreApplication::applicationDirPath() + "/rn540_vendor.cfg";
    // Deliberately not valid JSON: export must save the bytes and import must send them without
    // parsing either way.
    const QByteArray doc("{\"dev info\" : {\"x\":1}, trailing garbage");
    m_link->term->enqueue(FakeTerminal::status(0, doc));
    click("exportVendorJsonBtn");
    QCOMPARE(m_link->lines(),
        (QStringList { QString("File loaded：%1").arg(doc.size()), "File saved to " + path }));
    QCOMPARE(cfgtest::fileBytes(path), doc);

    // The exported file goes back unchanged.
    m_link->hint->clear();
    testutil::answerFileDialog(path);
    m_link->term->enqueue(FakeTerminal::status(0));
    click("importVendorJsonBtn");
    QCOMPARE(m_link->lines(), QStringList { "Cfg file issued." });
    QCOMPARE(m_link->lastPayload(), doc);
    // Removed so that a later run cannot pass its byte comparison on this run's file.
    QFile::remove(path);
}

void tst_vendorCfgDlg::readClock_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");
    // The first byte counts years from 1970: 0x35 is 53, which gives 2023. Then come month 0x0a,
    // which is 10, day 5 and the time 4:3:2, all printed without padding.
    QTest::newRow("no leading zeros")
        << QByteArray::fromHex("350a05040302") << "RTC time：2023-10-5 4:3:2";
    QTest::newRow("year byte 0 is 1970")
        << QByteArray::fromHex("00010100000a") << "RTC time：1970-1-1 0:0:10";
    // Two bytes are too few for the six clock fields, so the failure line is expected and no
    // partial time.
    QTest::newRow("short reply") << QByteArray::fromHex("3501") << "Fail to get RTC.";
}

void tst_vendorCfgDlg::readClock()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    m_link->term->enqueue(FakeTerminal::frame(bytes));
    click("getRtcBtn");
    // Unlike most checks here this one polls, so the line may also arrive after the click has
    // returned.
    QTRY_COMPARE(m_link->lines(), QStringList { line });
}

void tst_vendorCfgDlg::setClock()
{
    m_link->term->enqueue(FakeTerminal::status(0));
    // The dialog reads the computer's clock itself, so the test takes the time before and after
    // the click and expects the value sent to lie between the two.
    const QDateTime before = QDateTime::currentDateTime();
    click("setRtcBtn");
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(m_link->lines(), QStringList { "RTC time set succeeded." });
    const QByteArray frame = m_link->term->lastRequest();
    QCOMPARE(frame.size(), 12);
    // Byte 5 is the command; the six clock bytes follow it, which makes 12 in all.
    QCOMPARE(quint8(frame.at(5)), quint8(0x07));
    const QByteArray clock = frame.mid(6);
    // Reverses the encoding seen in readClock_data(): years since 1970, then month, day, hour,
    // minute and second, one byte each.
    const QDateTime sent(
        QDate(1970 + quint8(clock[0]), clock[1], clock[2]), QTime(clock[3], clock[4], clock[5]));
    // The frame carries whole seconds, so the lower bound is cut to its second too. If the click
    // came at 10:00:00.700, the 10:00:00 sent would otherwise seem too early.
    QVERIFY(sent >= before.addMSecs(-before.time().msec()) && sent <= after);

    m_link->hint->clear();
    // A refusal gives two lines, first the one with the status number and then the general one.
    m_link->term->enqueue(FakeTerminal::status(9));
    click("setRtcBtn");
    QCOMPARE(m_link->lines(), (QStringList { "Fail to set RTC time：9", "RTC time set failed." }));
}

void tst_vendorCfgDlg::readCorrection()
{
    // The correction travels with 1000 added, high byte first: 0x0384 is 900, and 900 - 1000 gives
    // -100.
    m_link->term->enqueue(FakeTerminal::frame(QByteArray::fromHex("0384")));
    click("getTofBiasBtn");
    QCOMPARE(m_link->lines(), QStringList { "TOF corrected value：-100" });
}

void tst_vendorCfgDlg::setCorrection_data()
{
    QTest::addColumn<int>("value"); // what is typed; INT_MIN: cancel
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("lowest") << -100 << QByteArray::fromHex("0384")
                            << QStringList { "TOF bias corrected." };
    // 200 + 1000 is 1200, which is 0x04b0.
    QTest::newRow("highest") << 200 << QByteArray::fromHex("04b0")
                             << QStringList { "TOF bias corrected." };
    // The input dialog itself limits 500 to its maximum of 200, so the payload equals that of the
    // row above.
    QTest::newRow("beyond the range is held at the maximum")
        << 500 << QByteArray::fromHex("04b0") << QStringList { "TOF bias corrected." };
    // INT_MIN can stand for cancelling because it lies far below the lowest value allowed, -100.
    QTest::newRow("cancelled") << INT_MIN << QByteArray() << QStringList();
}

void tst_vendorCfgDlg::setCorrection()
{
    QFETCH(int, value);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, lines);
    // Registered before the click because the input dialog is modal: this function has to fill it
    // in and close it while the click is still being handled.
    testutil::whenModal([value](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        QVERIFY(input);
        QCOMPARE(input->windowTitle(), QString("TOF corrected value"));
        QCOMPARE(input->labelText(), QString("Tof Bias："));
        QCOMPARE(input->intValue(), 1);
        QCOMPARE(input->intMinimum(), -100);
        QCOMPARE(input->intMaximum(), 200);
        if (value == INT_MIN)
            return input->reject();
        input->setIntValue(value);
        input->accept();
    });
    if (!payload.isEmpty())
        m_link->term->enqueue(FakeTerminal::status(0));
    click("calibTofBtn");
    QCOMPARE(m_link->lines(), lines);
    // Cancelling must leave no trace: no request and, by the check above, no line.
    QCOMPARE(m_link->term->requests().size(), payload.isEmpty() ? 0 : 1);
    if (!payload.isEmpty())
        QCOMPARE(m_link->lastPayload(), payload);
}

void tst_vendorCfgDlg::notSupported()
{
    click("exportLogBtn");
    click("resetSysBtn");
    // One line for each of the two clicks shows that both buttons respond, and the check below
    // that neither sends anything.
    QCOMPARE(m_link->lines(), (QStringList { "Not supported for now.", "Not supported for now." }));
    QVERIFY(m_link->term->requests().isEmpty());
}

QTEST_MAIN(tst_vendorCfgDlg)
#include "tst_vendorCfgDlg.moc"
