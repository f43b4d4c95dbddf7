// A misbehaving terminal, seen from the window: the simulator runs as its own
// process with fault options (pieces, delays, closing, floods, garbage,
// forced statuses), and a scripted in-process terminal sends the replies that
// the simulator cannot (length fields beyond every buffer, documents of the
// wrong shape). Each case checks the lines a user reads, that the window
// keeps working, and that a later command succeeds after reconnecting.

#include "FakeTerminal.h"
#include "SimProcess.h"
#include "TestUtil.h"
#include "app/MainWindow.h"
#include "link/CmdClient.h"
#include "ui/dialogs/AccessRecordDlg.h"
#include "ui/dialogs/OutputCfgDlg.h"
#include "ui/dialogs/QRCodeDialog.h"
#include "ui/dialogs/vendorCfgDlg.h"
#include "wire/Wire.h"

#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Drives the real window by clicking its buttons and judges it by its hint log, read straight
// after the click because a command has finished by then. init() gives each case a fresh window;
// the case then either starts m_sim with its fault options or calls connectToFake() and queues
// replies, which must be in place before the click that asks for them. Faults that could leave
// bytes under way are followed by settle(), called from laterCommandSucceeds() and
// fakeModeWorks(), which then show that the next command gets its own reply and not remains of the
// last.
const QString kSim = QStringLiteral(MANOVA_SIM_PATH);
// Mode 0 as the window words it, with a full-width colon that has to match exactly; the cases use
// it as proof that a command went through.
const QString kModeOk = QStringLiteral("Current mode：Empty");

// A frame header alone, announcing `length` bytes to follow. writeHeader is given the size with
// the header included, hence the added kHeaderSize. The caller may append fewer or more bytes than
// announced, which is how the bad replies below are made.
QByteArray header(quint32 length)
{
    QByteArray h(wire::kHeaderSize, 0);
    wire::writeHeader(reinterpret_cast<quint8*>(h.data()), length + wire::kHeaderSize);
    return h;
}

} // namespace

// One window per case, with either the simulator or the scripted terminal behind it. Helpers that
// use QVERIFY or QCOMPARE return only from themselves on failure: the test is marked failed, but
// the calling slot runs on.
class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replyFaults_data();
    void replyFaults();
    void statusCodes();
    void floodDuringWaitStaysBounded();
    void closeAfterGoodReplyIsSaidLast();
    void badReplies_data();
    void badReplies();
    void wrongJsonTypes_data();
    void wrongJsonTypes();
    void recordExportCutShort();
    void configExportFailureWritesNothing();

private:
    template <typename T> T* child(const char* name) const
    {
        return testutil::child<T>(m_window.get(), name);
    }
    QStringList log() const { return testutil::lines(m_window->hintLog()); }
    void click(const char* button) { testutil::click(m_window.get(), button); }
    QTcpSocket* clientSocket() const { return m_window->client()->findChild<QTcpSocket*>(); }
    // Connects the window to `port` and empties the hint log.
    bool connectTo(quint16 port);
    // Lets the events run until the terminal has sent nothing for a while,
    // so that a flood or a late reply has passed.
    void settle();
    // A sound command after reconnecting: the window is still usable.
    void laterCommandSucceeds(quint16 port);
    // The scripted terminal, connected, with the listening address answered.
    bool connectToFake();
    // Get Work-Mode answered by the scripted terminal with `mode`.
    void fakeModeWorks(quint8 mode, const QString& line);

    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<FakeTerminal> m_term;
};

// Points a fresh window at the loopback address before each case. The simulator object is made
// here but not started, because its options differ from case to case and go to start(); the cases
// with the scripted terminal leave it idle.
void tst_Faults::init()
{
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    child<QLineEdit>("watchPortEdit")->setText("0");
    child<QLineEdit>("ipEdit")->setText("127.0.0.1");
    m_sim = std::make_unique<SimProcess>(kSim);
}

void tst_Faults::cleanup()
{
    // The window goes while its terminal still exists, so that it does not meet a closing peer
    // during teardown. m_term is null after the simulator cases, which reset() allows.
    m_window.reset();
    m_sim.reset();
    m_term.reset();
}

// Relies on connecting being over when the click returns, since the log is read right after it.
// The answer is taken before the log is emptied, and the emptying happens on failure too.
bool tst_Faults::connectTo(quint16 port)
{
    child<QSpinBox>("portSpin")->setValue(port);
    click("openBtn");
    const bool ok = log().contains("Device connected.");
    click("clearInfoTextBtn");
    return ok;
}

// Waits in steps of 100 ms until one step brings no readyRead, or until 10 s are over. A terminal
// that pauses for longer than one step therefore counts as quiet.
void tst_Faults::settle()
{
    QTcpSocket* s = clientSocket();
    QSignalSpy spy(s, &QTcpSocket::readyRead);
    QElapsedTimer t;
    t.start();
    // No count equals -1, so at least one wait is made. If the first step raises the count from 0
    // to 3, another follows with seen = 3, and the loop ends if the count is still 3 after it.
    int seen = -1;
    while (seen != spy.count() && t.elapsed() < 10000) {
        seen = spy.count();
        QTest::qWait(100);
    }
}

// Settles first so that remains of the faulty reply are read before the reconnect, then demands
// the mode line as the only one: a notice about leftover bytes would fail the comparison too.
void tst_Faults::laterCommandSucceeds(quint16 port)
{
    settle();
    QVERIFY(connectTo(port));
    click("getModeBtn");
    QCOMPARE(log(), QStringList { kModeOk });
}

bool tst_Faults::connectToFake()
{
    m_term = std::make_unique<FakeTerminal>();
    // Queued before connecting, because connecting itself sends a command and waits for its
    // answer.
    m_term->enqueue(FakeTerminal::status(0));
    return connectTo(m_term->port());
}

// The lines with which the link drops what an earlier reply left and reconnects.
static bool isResyncLine(const QString& line)
{
    // The first text begins with a number that varies, so its end is matched; for the second the
    // start is enough.
    return line.endsWith(" bytes left over from an earlier reply were dropped.")
        || line.startsWith("The last reply did not arrive whole; reconnecting");
}

// Unlike laterCommandSucceeds(), this does not reconnect by itself; the link may decide to.
// Settling comes before the queueing, so that the mode is not asked for while an earlier reply is
// still arriving.
void tst_Faults::fakeModeWorks(quint8 mode, const QString& line)
{
    settle();
    // The mode is a bare byte in its frame, with no status byte before it, so it is built with
    // frame() and not with status().
    m_term->enqueue(FakeTerminal::frame(QByteArray(1, char(mode))));
    click("clearInfoTextBtn");
    click("getModeBtn");
    // Before it, the link may say what it dropped and that it reconnected.
    QStringList lines = log();
    lines.erase(std::remove_if(lines.begin(), lines.end(), isResyncLine), lines.end());
    QCOMPARE(lines, QStringList { line });
}

// ---- the simulator as a process ---------------------------------------------

void tst_Faults::replyFaults_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("expected");

    // The first reply of every connection answers the listening address (0x08)
    // that connecting sends; --fault-replies and --sound-replies count it. A
    // timed-out wait of 1000 polls lasts a little over a second.
    // A close is said when it happens, before the command that meets it.
    const QString closed = "The terminal closed the connection.";
    const QStringList sysInfo { "System info acquiring succeeded.",
        "Device Name：RN540 simulator" };
    // Each byte can arrive in a read of its own, header included, so the reply has to be joined
    // across reads.
    QTest::newRow("1-byte pieces")
        << QStringList { "--piece-size", "1" } << "getSysInfoBtn" << sysInfo;
    QTest::newRow("delay under the poll limit")
        << QStringList { "--delay-ms", "800", "--sound-replies", "1", "--fault-replies", "1" }
        << "getModeBtn" << QStringList { kModeOk };
    // 2000 ms outlasts the wait, so the command gives up and its reply comes late; the check that
    // follows uses a new connection.
    QTest::newRow("delay over the poll limit")
        << QStringList { "--delay-ms", "2000", "--sound-replies", "1", "--fault-replies", "1" }
        << "getModeBtn" << QStringList { "Fail to get mode." };
    QTest::newRow("closed between commands")
        << QStringList { "--close-after", "1", "--fault-replies", "1" } << "getModeBtn"
        << QStringList { "Fail to send the data packet：-1", "Fail to get mode." };
    QTest::newRow("closed mid-reply") << QStringList { "--cut-after", "100", "--fault-replies",
        "2" } << "getUserListBtn" << QStringList { closed, "Fail to accept ACK." };
    // 8388608 bytes are 8 MiB. They follow the reply to connecting, so the next command has to
    // discard them all before it can find its own reply.
    QTest::newRow("flood between commands")
        << QStringList { "--flood-bytes", "8388608", "--fault-replies", "2" } << "getModeBtn"
        << QStringList { "8388608 bytes left over from an earlier reply were dropped.", kModeOk };
    // Random bytes do not start with the frame's magic: refused at once. A
    // line ending in '*' is matched up to it.
    QTest::newRow("garbage document")
        << QStringList { "--garbage", "0x17", "--fault-replies", "2" } << "getSysInfoBtn"
        << QStringList { "The terminal's reply to getSysInfo is malformed (*" };
    // This reply has no status byte in front, so without the check of the frame a random byte
    // could pass for a mode.
    QTest::newRow("garbage raw value")
        << QStringList { "--garbage", "0x05", "--fault-replies", "2" } << "getModeBtn"
        << QStringList { "The terminal's reply to getMode is malformed (*", "Fail to get mode." };
}

// Runs one row: start the simulator with its faults, connect, let leftovers arrive, click and
// compare. The expected lines are the beginning of the log; further lines after them are allowed.
void tst_Faults::replyFaults()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, button);
    QFETCH(QStringList, expected);

    QVERIFY2(m_sim->start(QStringList { "--records-per-month", "10" } + simArgs),
        qPrintable(m_sim->errorString()));
    QVERIFY(connectTo(m_sim->port()));
    settle();
    // In this row the socket has to notice the close before the click; clicking sooner could still
    // send the command and end in other lines.
    if (QTest::currentDataTag() == QLatin1String("closed between commands")) {
        QTRY_COMPARE(clientSocket()->state(), QAbstractSocket::UnconnectedState);
        // The close can come before connecting is over, and its own line with
        // it: the log starts again here either way.
        click("clearInfoTextBtn");
    }

    click(button.toLatin1().constData());
    const QStringList lines = log();
    // The size test guards lines[i], and the loop stops at the first mismatch. A final '*' is cut
    // off and the rest compared as a beginning, for lines whose end varies.
    bool match = lines.size() >= expected.size();
    for (int i = 0; match && i < expected.size(); ++i)
        match = expected[i].endsWith('*') ? lines[i].startsWith(expected[i].chopped(1))
                                          : lines[i] == expected[i];
    QVERIFY2(match, qPrintable(lines.join('\n')));
    // Whatever arrived, the reply buffer never outgrew its limit.
    QVERIFY(m_window->client()->reply().size() <= wire::kReplyLimit);
    laterCommandSucceeds(m_sim->port());
}

// Every status that a command tells apart, then one that it does not (9),
// forced by one simulator in turn; each answer shows the command's own line.
void tst_Faults::statusCodes()
{
    using Call = std::function<bool(CmdClient&)>;
    // One command and the statuses forced on it. The order of `answers` is the order of the calls,
    // because the simulator hands out its sequence one status per reply.
    struct Case
    {
        quint8 code;
        const char* name;
        Call call;
        QList<QPair<int, QString>> answers; // status, the line it shows
    };
    // Static, so that the lambdas can use them without a capture. They only give the calls
    // somewhere to write; no check reads them.
    static char buf[wire::kUserListCapacity];
    static uchar img[wire::kMixBytes];
    static quint32 u32;
    const QString busyTask = "The device is processing tasks, the deletion is failed.";
    // getEmptyUID, getRemoteEnrollImg and getRemoteEnrollFeat are also forced to 0, which must
    // count as a failure there, with the line for an unknown error.
    const Case cases[] = {
        { 0x30, "addUser", [](CmdClient& c) { return c.addUser(UserRecord {}); },
            { { 1, "The system is busy." }, { 20, "User ID exists." },
                { 22, "The user database is full." }, { 9, "Unknown error: 9" } } },
        { 0x31, "delUser", [](CmdClient& c) { return c.delUser(1); },
            { { 1, busyTask }, { 21, "User doesn't exist." }, { 2, "Wrong parameter." },
                { 9, "Unknown error." } } },
        { 0x34, "clearUserFeat", [](CmdClient& c) { return c.clearUserFeat(1); },
            { { 1, busyTask }, { 21, "User doesn't exist." }, { 2, "Wrong parameter." },
                { 9, "Unknown error." } } },
        { 0x2A, "importFeature", [](CmdClient& c) { return c.importFeature(1, 0, "x", 1); },
            { { 1, busyTask }, { 21, "User doesn't exist." }, { 2, "Wrong parameter." },
                { 22, "The user feature buffer is full." }, { 9, "Unknown error." } } },
        { 0x0E, "clearUser", [](CmdClient& c) { return c.clearUser(); },
            { { 9, "Fail to clear users：9" } } },
        { 0x33, "getEmptyUID", [](CmdClient& c) { return c.getEmptyUID(&u32); },
            { { 1, "The system is busy." }, { 22, "The user database is full." },
                { 9, "unknown error." }, { 0, "unknown error." } } },
        { 0x10, "getUserList",
            [](CmdClient& c) { return c.getUserList(buf, &u32, wire::kUserListCapacity); },
            { { 9, "Unknown error: 9" } } },
        { 0x04, "enrollPalm", [](CmdClient& c) { return c.enrollPalm(1); },
            { { 2, "Wrong parameter." }, { 1, "The device is busy." },
                { 21, "User ID doesn't exist." },
                { 24, "The current user feature buffer is full." },
                { 9, "Device prompts failed：9" } } },
        { 0x17, "getSysInfo", [](CmdClient& c) { return c.getSysInfo(buf, &u32); },
            { { 9, "Unknown error." } } },
        { 0x19, "setVendorCfg", [](CmdClient& c) { return c.setVendorCfg("{}", 2); },
            { { 9, "Unknown error." } } },
        { 0x07, "setRtc",
            [](CmdClient& c) {
                const quint8 clock[6] = {};
                return c.setRtc(clock);
            },
            { { 9, "Fail to set RTC time：9" } } },
        { 0x0A, "calibTofBias", [](CmdClient& c) { return c.calibTofBias(0); },
            { { 9, "Fail to set TOF correct value：9" } } },
        { 0x50, "setSerial", [](CmdClient& c) { return c.setSerial("123456789012345", 15); },
            { { 9, "Unknown error:9" } } },
        { 0xEF, "reboot", [](CmdClient& c) { return c.reboot(); },
            { { 9, "Fail to reboot the system：9" } } },
        { 0x43, "readRecord",
            [](CmdClient& c) {
                return c.readRecord(2024, 1, buf, wire::kRecordPageCapacity, 0, &u32);
            },
            { { 9, "Unknown error: 9" } } },
        { 0x60, "addQrCode", [](CmdClient& c) { return c.addQrCode(wire::QrEntry {}); },
            { { 30, "The QR code database is full." }, { 31, "Duplicate QR code data." },
                { 2, "Wrong parameter." }, { 9, "Unknown error." } } },
        { 0x62, "delQrByData", [](CmdClient& c) { return c.delQrByData("a"); },
            { { 2, "Wrong parameter." }, { 32, "QR code doesn't exist." },
                { 9, "unknown error." } } },
        { 0x63, "getQrList",
            [](CmdClient& c) { return c.getQrList(buf, &u32, wire::kQrListCapacity); },
            { { 9, "Unknown error." } } },
        { 0x27, "getRemoteEnrollImg",
            [](CmdClient& c) { return c.getRemoteEnrollImg(img, wire::kMixBytes, 255, 0); },
            { { 2, "Wrong parameter." }, { 9, "Unknown error." }, { 0, "Unknown error." } } },
        { 0x28, "getRemoteEnrollFeat",
            [](CmdClient& c) { return c.getRemoteEnrollFeat(img, wire::kFeatureBytes, 255); },
            { { 2, "Wrong parameter." }, { 0, "Unknown error." } } },
    };
    QStringList args { "--records-per-month", "10" };
    for (const Case& c : cases) {
        QStringList statuses;
        for (const auto& a : c.answers)
            statuses << QString::number(a.first);
        // A lone status would repeat from the start; the sequence form needs two.
        if (statuses.size() == 1)
            statuses << statuses.first();
        // The code is printed in decimal: addUser becomes 48=1,20,22,9, and clearUser with its
        // lone status 14=9,9.
        args << "--force-status" << QString("%1=%2").arg(c.code).arg(statuses.join(','));
    }
    QVERIFY2(m_sim->start(args), qPrintable(m_sim->errorString()));
    QVERIFY(connectTo(m_sim->port()));

    CmdClient* client = m_window->client();
    for (const Case& c : cases) {
        // One call for each listed status, in order; a call more or less would shift the sequence
        // for the rest of that command.
        for (const auto& [status, line] : c.answers) {
            click("clearInfoTextBtn");
            QVERIFY2(!c.call(*client), c.name);
            QVERIFY2(log() == QStringList { line },
                qPrintable(
                    QString("%1 status %2: %3").arg(c.name).arg(status).arg(log().join('|'))));
        }
    }
    // getMode is not in the table, so its reply is not forced, and it shows that the same
    // connection is still in step after all the refusals.
    click("clearInfoTextBtn");
    click("getModeBtn");
    QCOMPARE(log(), QStringList { kModeOk });
}

// ---- replies the simulator does not send --------------------------------------

void tst_Faults::floodDuringWaitStaysBounded()
{
    QVERIFY(connectToFake());

    // A user-list reply whose length field promises 16 MiB, and keeps coming.
    const QByteArray flood(32 << 20, 'Z');
    // The length field holds its maximum, 16777215, and 32 MiB follow the status byte, so even a
    // reader that took the whole announced reply would have bytes left over.
    m_term->enqueue(header(wire::kMaxLengthField) + char(0) + flood);
    click("getUserListBtn");
    const QStringList lines = log();
    // The first line repeats the announced length, although that much is never accepted; the
    // second is fixed only up to the part that depends on how much had arrived.
    QVERIFY2(lines.size() == 2 && lines[0] == "The loaded data count：16777215"
            && lines[1].startsWith("The terminal's reply to getUserList is incomplete: "),
        qPrintable(lines.join('\n')));
    QVERIFY(m_window->client()->reply().size() <= wire::kReplyLimit);
    // The rest of the flood is dropped between commands.
    fakeModeWorks(3, "Current mode：Local Recognition");
    QVERIFY(m_window->client()->reply().size() <= wire::kReplyLimit);
}

// A terminal that closes right after a whole reply: the command's own lines
// come first, the close after them.
void tst_Faults::closeAfterGoodReplyIsSaidLast()
{
    QVERIFY(connectToFake());
    settle();
    FakeTerminal::Reply last;
    last.bytes = FakeTerminal::status(0, R"({"user_list":[{"id":7,"user_name":"Ann"}]})");
    last.closeAfter = true;
    m_term->enqueue(last);
    click("clearInfoTextBtn");
    click("getUserListBtn");
    // The close can be noticed after the click has returned, so its line is waited for while
    // events run.
    QTRY_VERIFY(log().contains("The terminal closed the connection."));
    const QStringList lines = log();
    // 43 is the status byte plus 42 bytes of document.
    QVERIFY2(lines.first() == "The loaded data count：43"
            && lines.last() == "The terminal closed the connection.",
        qPrintable(lines.join('\n')));
    QCOMPARE(lines.count("The terminal closed the connection."), 1);
}

void tst_Faults::badReplies_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");

    // The wait ends on its cap, however much of the rest has arrived by then.
    QTest::newRow("length field beyond every buffer")
        << "getSysInfoBtn" << header(wire::kMaxLengthField) + char(0) + QByteArray(2999, '{')
        << "The terminal's reply to getSysInfo is incomplete: ";
    // The frame is sound and its 4000 bytes fit the length field; it is refused because the buffer
    // for getSysInfo takes 3076, and a cut document must not be read instead.
    QTest::newRow("document larger than the buffer")
        << "getSysInfoBtn" << FakeTerminal::status(0, QByteArray(4000, ' '))
        << "The terminal's reply to getSysInfo holds 4000 bytes of data, more than the 3076 "
           "bytes that fit; it was not read.";
    // A length of 0 leaves no room even for a status byte. The 6 bytes are the 5-byte header and
    // the one byte sent after it.
    QTest::newRow("length field zero")
        << "getUserListBtn" << header(0) + char(0)
        << "The terminal's reply to getUserList is malformed (6 bytes received).";
}

void tst_Faults::badReplies()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);

    QVERIFY(connectToFake());
    m_term->enqueue(reply);
    click(button.toLatin1().constData());
    const QStringList lines = log();
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                 [&](const QString& l) { return l.startsWith(expected); }),
        qPrintable(lines.join('\n')));
    fakeModeWorks(0, kModeOk);
}

void tst_Faults::wrongJsonTypes_data()
{
    QTest::addColumn<QString>("opener"); // "" for the window, or a dialog's class
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("expected");

    // Each document with its members as arrays, objects, texts, numbers,
    // booleans and null where the reader wants something else.
    QTest::newRow("user list")
        << ""
        << "getUserListBtn"
        << QByteArray(R"({"user_list":[{"id":[1],"card_id":{"a":1},"user_name":true,)"
                      R"("vein_cnt":"3","print_cnt":1.5},7,null]})")
        << QStringList { "The loaded data count：100", "Data reading succeeded：99",
               "User count：3", "User 1: \"id\" is not a number or text; shown empty.",
               "User 1: \"card_id\" is not a number or text; shown empty.",
               "User 1: \"vein_cnt\" is not an integer; counted as 0.",
               "UID:, username: true, feature count:1",
               "User 2: the entry is not a JSON object; skipped.",
               "User 3: the entry is not a JSON object; skipped." };
    // 22 bytes of document plus the status byte make the loaded 23; the second line leaves the
    // status out.
    QTest::newRow("user list not an array")
        << ""
        << "getUserListBtn" << QByteArray(R"({"user_list":{"id":1}})")
        << QStringList { "The loaded data count：23", "Data reading succeeded：22",
               "The \"user_list\" member is not an array; no users shown." };
    // Each refused member costs one line, and reading goes on after it. The null fw_version gives
    // no line, and -5 is refused for its sign although it is an integer.
    QTest::newRow("system information")
        << ""
        << "getSysInfoBtn"
        << QByteArray(R"({"dev_name":[1],"dev_serial":{"a":1},"fw_version":null,)"
                      R"("max_user_num":"many","max_record_num":-5,"mac_address":7})")
        << QStringList { "System info acquiring succeeded.",
               "The member \"dev_name\" is not a text; it was skipped.",
               "The member \"dev_serial\" is not a text; it was skipped.",
               "The member \"max_user_num\" is not an unsigned integer; it was skipped.",
               "The member \"max_record_num\" is not an unsigned integer; it was skipped." };
    QTest::newRow("system information not an object")
        << ""
        << "getSysInfoBtn" << QByteArray("[1,2,3]")
        << QStringList { "System info acquiring succeeded.",
               "The system information is not a JSON object; nothing was read from it." };
    // The lines follow the reader's own order, not the document's: "cfg output block" stands
    // second in the text and is reported last.
    QTest::newRow("output configuration")
        << "OutputCfgDlg"
        << "getBtn"
        << QByteArray(R"({"data block":{"sys mode":"10","remote ip":7,"remote port":[1]},)"
                      R"("cfg output block":[],"recg info block":{"fake detect":{}}})")
        << QStringList { "Cfg file loaded：123",
               "The member \"sys mode\" of \"data block\" is not a 32-bit integer; it was skipped.",
               "The member \"remote ip\" of \"data block\" is not a text; it was skipped.",
               "The member \"remote port\" of \"data block\" is not a 32-bit integer; it was "
               "skipped.",
               "The member \"fake detect\" of \"recg info block\" is not a 32-bit integer; it "
               "was skipped.",
               "The block \"cfg output block\" is not a JSON object; it was skipped." };
    QTest::newRow("vendor configuration")
        << "vendorCfgDlg"
        << "getCfgBtn"
        << QByteArray(R"({"dev info":{"sound volume":"loud","dev notes":[1]},"work param":7})")
        << QStringList { "cfg file loaded：67",
               "The member \"dev notes\" of \"dev info\" is not a text; it was skipped.",
               "The member \"sound volume\" of \"dev info\" is not a 32-bit integer; it was "
               "skipped.",
               "The block \"work param\" is not a JSON object; it was skipped." };
    // Positions count from 0, so the array is entry 4. Null is a single value and gives an empty
    // line rather than a notice.
    QTest::newRow("record-file list")
        << "AccessRecordDlg"
        << "getRecordFilesBtn"
        << QByteArray(R"({"record_files":["a.dat",3,true,null,[1],{"b":2}]})")
        << QStringList { "Data loaded：50", "a.dat", "3", "true", "",
               "Record file entry 4 is not a single value; skipped.",
               "Record file entry 5 is not a single value; skipped." };
    // The count covers skipped records too. A record needs all four members as texts, so the
    // number in QR spoils an otherwise complete one.
    QTest::newRow("QR list")
        << "QRCodeDialog"
        << "readBtn"
        << QByteArray(R"({"qrcode data":[{"QR":1,"name":"n","st":"s","et":"e"},"x",[]]})")
        << QStringList { "data loaded：62", "QR code record count：3",
               "QR code record 0 is not an object with the texts \"name\", \"st\", \"et\" and "
               "\"QR\"; skipped.",
               "QR code record 1 is not an object with the texts \"name\", \"st\", \"et\" and "
               "\"QR\"; skipped.",
               "QR code record 2 is not an object with the texts \"name\", \"st\", \"et\" and "
               "\"QR\"; skipped." };
}

void tst_Faults::wrongJsonTypes()
{
    QFETCH(QString, opener);
    QFETCH(QString, button);
    QFETCH(QByteArray, doc);
    QFETCH(QStringList, expected);

    QVERIFY(connectToFake());
    m_term->enqueue(FakeTerminal::status(0, doc));

    CmdClient* client = m_window->client();
    QTextEdit* hint = m_window->hintLog();
    std::unique_ptr<QWidget> dialog;
    // An empty opener leaves `dialog` null, and the click then looks for the button in the main
    // window.
    if (opener == "OutputCfgDlg")
        dialog = std::make_unique<OutputCfgDlg>(client, hint, m_window.get());
    else if (opener == "vendorCfgDlg")
        dialog = std::make_unique<vendorCfgDlg>(client, hint, m_window.get());
    else if (opener == "AccessRecordDlg")
        dialog = std::make_unique<AccessRecordDlg>(client, hint, m_window.get());
    else if (opener == "QRCodeDialog")
        dialog = std::make_unique<QRCodeDialog>(client, hint, m_window.get());
    testutil::click(dialog ? static_cast<QObject*>(dialog.get()) : m_window.get(),
        button.toLatin1().constData());
    const QStringList lines = log();
    QVERIFY2(lines == expected, qPrintable(lines.join('\n')));
    dialog.reset();

    fakeModeWorks(0, kModeOk);
}

// ---- files the tool writes ------------------------------------------------------

// The terminal goes away after the first page of a two-page month: an
// earlier complete export stays as it was, and the first page is kept in the
// partial file that the stop line names.
void tst_Faults::recordExportCutShort()
{
    // Two replies before the close: the first answers connecting, the second is the first page of
    // 3000 records. The remaining 500 can then no longer be read.
    QVERIFY2(m_sim->start(
                 { "--records-per-month", "3500", "--close-after", "2", "--fault-replies", "2" }),
        qPrintable(m_sim->errorString()));
    QVERIFY(connectTo(m_sim->port()));
    // Has the window as parent but lives on the stack: it is destroyed at the end of this slot,
    // before cleanup() deletes the window.
    AccessRecordDlg dlg(m_window->client(), m_window->hintLog(), m_window.get());
    const QDate month = testutil::child<QDateEdit>(&dlg, "monthEdit")->date();
    const QString path = QCoreApplication::applicationDirPath()
        + QString("/record_%1_%2.txt").arg(month.year()).arg(month.month());
    const QString partial = QCoreApplication::applicationDirPath()
        + QString("/record_%1_%2.partial.txt").arg(month.year()).arg(month.month());
    const QByteArray earlier = "Index0: (an earlier, complete, export)\n";
    {
        QFile before(path);
        QVERIFY(before.open(QIODevice::WriteOnly | QIODevice::Truncate));
        before.write(earlier);
    }
    // A partial file left by an earlier failed run would otherwise pass for the result of this
    // one.
    QFile::remove(partial);

    testutil::click(&dlg, "exportRecordBtn");
    const QStringList lines = log();
    QVERIFY2(lines.last()
            == QString("Export stopped: the page from index 3000 could not be read in 3 "
                       "attempts. 3000 records were kept in %1. The earlier export %2 is "
                       "unchanged.")
                   .arg(partial, path),
        qPrintable(lines.join('\n')));
    QVERIFY(!lines.join('\n').contains("Record data saved"));
    QCOMPARE(testutil::readFile(path), earlier);
    QCOMPARE(testutil::readFile(partial).count('\n'), 3000);
    // The pattern catches names that extend the final one, as a temporary file beside the target
    // would have. The partial file does not match, because ".partial" stands before its ".txt".
    QCOMPARE(QDir(QCoreApplication::applicationDirPath())
                 .entryList({ QString("record_%1_%2.txt.*").arg(month.year()).arg(month.month()) }),
        QStringList()); // no temporary file left
    // Reached only if the checks above passed; a failed one returns earlier and leaves the files,
    // which the truncating open and the remove before the export cope with.
    QFile::remove(path);
    QFile::remove(partial);
    laterCommandSucceeds(m_sim->port());
}

// A configuration export whose read fails leaves the file as it was.
void tst_Faults::configExportFailureWritesNothing()
{
    // A lone status repeats for each 0x1A reply, while connecting, which uses 0x08, stays sound.
    QVERIFY2(m_sim->start({ "--records-per-month", "10", "--force-status", "0x1A=5" }),
        qPrintable(m_sim->errorString()));
    QVERIFY(connectTo(m_sim->port()));
    const QString path = QCoreApplication::applicationDirPath() + "/rn540_output.cfg";
    {
        QFile before(path);
        QVERIFY(before.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Known content instead of no file: it tells an untouched file from one that was emptied
        // or rewritten.
        before.write("{\"kept\":1}");
    }
    OutputCfgDlg dlg(m_window->client(), m_window->hintLog(), m_window.get());
    testutil::click(&dlg, "exportBtn");
    QCOMPARE(log(), QStringList { "Unknown error." });
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), QByteArray("{\"kept\":1}"));
    after.close();
    QFile::remove(path);
}

QTEST_MAIN(tst_Faults)
#include "tst_Faults.moc"
