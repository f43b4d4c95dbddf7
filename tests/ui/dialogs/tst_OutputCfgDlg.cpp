// The parameter-setting dialog against a scripted terminal: its start state and
// mode descriptions, Load into the widgets, the Set document in the writer's
// exact text, Export of the bytes as received, and Import of a file unchanged.

#include "ConfigFixture.h"
#include "Modal.h"
#include "documents/JsonDoc.h"
#include "ui/dialogs/OutputCfgDlg.h"
#include "wire/Wire.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <json/value.h>

#include <sys/stat.h>

// Works the dialog through its widgets, found by object name, and checks the log lines, the widget
// values and the raw frames that reach the scripted terminal. A test first queues the terminal's
// reply, then clicks, then compares, because a click covers the whole exchange. Load fills the
// widgets and enables the groups, Set turns the widgets back into a document, and Export and
// Import pass bytes through without reading them as JSON. init() builds a new link and dialog for
// each data row, so the start values hold whenever a test begins.
class tst_OutputCfgDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startState();
    void modeDescriptions_data();
    void modeDescriptions();
    void load_data();
    void load();
    void loadThatFails();
    void setBeforeLoad();
    void setAfterLoad();
    void addressFieldValidator();
    void exportKeepsBytes();
    void importSendsFileUnchanged_data();
    void importSendsFileUnchanged();
    void importRefusesWhatIsNotAFile_data();
    void importRefusesWhatIsNotAFile();

private:
    void click(const char* name) { testutil::click(m_dlg.get(), name); }
    // True only if all five groups are in the state `on`. groupsEnabled(false) therefore means
    // that none is enabled, which is stricter than !groupsEnabled(true).
    bool groupsEnabled(bool on) const
    {
        for (const char* g : { "systemGroup", "palmGroup", "cardGroup", "qrGroup", "exportGroup" })
            if (m_dlg->findChild<QGroupBox*>(g)->isEnabled() != on)
                return false;
        return true;
    }
    // Loads `doc` from the terminal.
    void load(const QByteArray& doc)
    {
        // Status 0 with a payload is a successful answer. It has to be waiting before the click
        // sends the request.
        m_link->term->enqueue(FakeTerminal::status(0, doc));
        click("getBtn");
    }

    // Owns the client and the log that the dialog points to, so it is declared before the dialog
    // and outlives it.
    std::unique_ptr<cfgtest::Link> m_link;
    std::unique_ptr<OutputCfgDlg> m_dlg;
};

void tst_OutputCfgDlg::init()
{
    m_link = std::make_unique<cfgtest::Link>();
    QVERIFY(m_link->connect());
    m_dlg = std::make_unique<OutputCfgDlg>(m_link->client.get(), m_link->hint.get());
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

void tst_OutputCfgDlg::cleanup()
{
    // Catches a test that prepared a file dialog answer which no dialog picked up.
    QCOMPARE(testutil::pendingModalAnswers(), 0);
    m_dlg.reset();
    m_link.reset();
}

void tst_OutputCfgDlg::startState()
{
    // The groups stay disabled until a Load succeeds, but the four buttons work at once;
    // setBeforeLoad() depends on that.
    QVERIFY(groupsEnabled(false));
    for (const char* b : { "getBtn", "setBtn", "exportBtn", "importBtn" })
        QVERIFY(m_dlg->findChild<QPushButton*>(b)->isEnabled());
    auto* desc = m_dlg->findChild<QTextEdit*>("modeDescText");
    QVERIFY(desc->isReadOnly());
    QVERIFY(!desc->isEnabled());
    QCOMPARE(testutil::lines(desc).size(), 2);
    QVERIFY(desc->toPlainText().startsWith("In stand-alone mode, the system only allows"));
    QCOMPARE(m_dlg->size(), QSize(730, 600));
}

void tst_OutputCfgDlg::modeDescriptions_data()
{
    // `count` is the number of description lines and `last` the final one. With a count of 0 there
    // is no last line to compare, so that column stays empty.
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("last");
    // 5 is the position in the combo box; in the document this mode has the value 10, as the load
    // and set tests show.
    QTest::newRow("Recorder Mode") << 5 << 1
                                   << "In this mode, the device can be used as an recorder to "
                                      "read palm data, card number, QR code, etc.";
    QTest::newRow("Remote Image Mode")
        << 3 << 3 << "In this mode, the left server address is invalid.";
    QTest::newRow("no current item") << -1 << 0 << QString();
}

void tst_OutputCfgDlg::modeDescriptions()
{
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QString, last);
    // The box starts at index 0 and no row uses 0, so each row really changes the current item.
    m_dlg->findChild<QComboBox*>("sys mode")->setCurrentIndex(index);
    const QStringList lines = testutil::lines(m_dlg->findChild<QTextEdit*>("modeDescText"));
    QCOMPARE(lines.size(), count);
    if (count)
        QCOMPARE(lines.last(), last);
}

void tst_OutputCfgDlg::load_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("shown"); // "member=value" after Load
    QTest::addColumn<QStringList>("lines"); // after "Cfg file loaded：n"

    // Shows the range limit as well: a count of 25 is accepted but appears as 20, the spin box's
    // maximum. The last three values are in blocks the document lacks, so they are start values.
    QTest::newRow("only the recognition block; the others keep their start values")
        << QByteArray(R"({"recg info block":{"palm recg mode":2,"fake detect":1,
                         "max palm fail cnt":25,"detect similar hand":1,"use card":1,
                         "card forward type":2,"use qrcode":1,"qrcode server ip":"10.1.1.9",
                         "qrcode server port":9000,"qrcode forward type":1}})")
        << QStringList { "palm recg mode=2", "fake detect=1", "max palm fail cnt=20",
               "detect similar hand=1", "use card=1", "card forward type=2", "use qrcode=1",
               "qrcode server ip=10.1.1.9", "qrcode server port=9000", "qrcode forward type=1",
               "sys mode=0", "remote port=18080", "record server port=1000" }
        << QStringList();
    // Mode 10 selects item 5. HTTP version 5 and recognition mode 3 have no item and leave -1. The
    // spin boxes pull values into their range: port 80 becomes 1000, count 1 becomes 3, and port
    // 70000 becomes 65535. Protocol 2 is shown as item 1.
    QTest::newRow("Recorder Mode, an index beyond the items, spin boxes hold their range")
        << QByteArray(R"({"data block":{"sys mode":10,"sys http version":5,"remote port":80,
                         "remote ip":"1.2.3.4"},"recg info block":{"palm recg mode":3,
                         "max palm fail cnt":1},"cfg output block":{"record server protocal":2,
                         "record server port":70000,"rs485 output type":2,"weigen type":1}})")
        << QStringList { "sys mode=5", "sys http version=-1", "remote port=1000",
               "remote ip=1.2.3.4", "palm recg mode=-1", "max palm fail cnt=3",
               "record server protocal=1", "record server port=65535", "rs485 output type=2",
               "weigen type=1" }
        << QStringList();
    // Here the values are refused instead of being pulled into range: a count of 30 leaves 15,
    // whereas 25 would show 20. Mode 5 is refused although item 5 exists, because that item stands
    // for 10. Remote port 65536 is dropped without a line, so five refused values give four lines.
    QTest::newRow("rejected values keep their widgets, with their lines")
        << QByteArray(R"({"data block":{"sys mode":5,"remote port":65536},
                         "recg info block":{"palm recg mode":4,"max palm fail cnt":30,
                         "card forward type":3}})")
        << QStringList { "sys mode=0", "remote port=18080", "palm recg mode=0",
               "max palm fail cnt=15", "card forward type=0" }
        << QStringList { "Wrong parameter of system mode.", "Wrong data of recognition mode.",
               "Wrong parameter of max recognition count.",
               "Wrong data of card pass-through mode." };
    // The text "1" is not converted to a number; the member after it is still applied.
    QTest::newRow("a member of the wrong type is skipped and Load goes on")
        << QByteArray(R"({"data block":{"sys mode":"1","sys http version":1}})")
        << QStringList { "sys mode=0", "sys http version=1" }
        << QStringList {
               "The member \"sys mode\" of \"data block\" is not a 32-bit integer; it was skipped."
           };
}

void tst_OutputCfgDlg::load()
{
    QFETCH(QByteArray, doc);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, lines);
    load(doc);
    // Two fixed bytes, a 24-bit length and the command 1a. The length counts the command byte, so
    // it is 1 when there is no payload.
    QCOMPARE(m_link->term->lastRequest(), QByteArray::fromHex("eac50000011a"));
    // Reads back only the members that the row names, so a row need not list the whole form.
    QCOMPARE(cfgtest::shownValues(m_dlg.get(), cfgtest::memberNames(shown)), shown);
    QCOMPARE(
        m_link->lines(), QStringList { QString("Cfg file loaded：%1").arg(doc.size()) } + lines);
    // Also holds for rows with refused or skipped members: a document that parses is enough to
    // enable the groups.
    QVERIFY(groupsEnabled(true));
}

void tst_OutputCfgDlg::loadThatFails()
{
    // The 8 bytes are counted and logged before parsing, so the success line precedes the failure
    // line.
    load("not json");
    QCOMPARE(m_link->lines(), (QStringList { "Cfg file loaded：8", "json parsing failed." }));
    QVERIFY(groupsEnabled(false));

    // A refused read: only the link's line, nothing enabled.
    m_link->hint->clear();
    // A status other than 0 ends the Load before the byte count is logged.
    m_link->term->enqueue(FakeTerminal::status(1));
    click("getBtn");
    QCOMPARE(m_link->lines(), QStringList { "Unknown error." });
    QVERIFY(groupsEnabled(false));
}

void tst_OutputCfgDlg::setBeforeLoad()
{
    // Set needs no earlier Load; it sends the form's start values.
    m_link->term->enqueue(FakeTerminal::status(0));
    click("setBtn");
    QCOMPARE(m_link->lines(), QStringList { "Cfg data issued." });
    // Members come in alphabetical order, indented with tabs. There are no address members,
    // because no address has been loaded or typed.
    const QByteArray expected = "{\n"
                                "\t\"cfg output block\" : \n"
                                "\t{\n"
                                "\t\t\"record server port\" : 1000,\n"
                                "\t\t\"record server protocal\" : 0,\n"
                                "\t\t\"record upload func\" : 0,\n"
                                "\t\t\"relay output func\" : 0,\n"
                                "\t\t\"rs485 output res func\" : 0,\n"
                                "\t\t\"rs485 output type\" : 0,\n"
                                "\t\t\"wegen output func\" : 0,\n"
                                "\t\t\"weigen content\" : 0,\n"
                                "\t\t\"weigen type\" : 0\n"
                                "\t},\n"
                                "\t\"data block\" : \n"
                                "\t{\n"
                                "\t\t\"remote port\" : 18080,\n"
                                "\t\t\"sys http version\" : 0,\n"
                                "\t\t\"sys mode\" : 0\n"
                                "\t},\n"
                                "\t\"recg info block\" : \n"
                                "\t{\n"
                                "\t\t\"card forward type\" : 0,\n"
                                "\t\t\"detect similar hand\" : 0,\n"
                                "\t\t\"fake detect\" : 0,\n"
                                "\t\t\"max palm fail cnt\" : 15,\n"
                                "\t\t\"palm recg mode\" : 0,\n"
                                "\t\t\"qrcode forward type\" : 0,\n"
                                "\t\t\"qrcode server port\" : 1000,\n"
                                "\t\t\"use card\" : 0,\n"
                                "\t\t\"use qrcode\" : 0\n"
                                "\t}\n"
                                "}";
    const QByteArray sent = m_link->lastPayload();
    Json::Value got, want;
    QVERIFY(documents::jsondoc::parse(sent.constData(), sent.size(), &got));
    QVERIFY(documents::jsondoc::parse(expected.constData(), expected.size(), &want));
    // Contents are compared before the text: if only the next check fails, the values are right
    // and just the layout differs.
    QVERIFY(got == want);
    QCOMPARE(sent, expected);
    const QByteArray frame = m_link->term->lastRequest();
    // The 6 bytes before the payload are two fixed bytes, three of length and one command byte.
    QCOMPARE(frame.size(), sent.size() + 6);
    // The length field starts at offset 2 and counts the command byte along with the payload,
    // hence the 1.
    QCOMPARE(wire::getU24(reinterpret_cast<const quint8*>(frame.constData()) + 2),
        quint32(sent.size() + 1));
    QCOMPARE(quint8(frame.at(5)), quint8(0x1B));
}

void tst_OutputCfgDlg::setAfterLoad()
{
    load(R"({"data block":{"sys mode":10,"sys http version":5}})");
    // setText() is not held back by the field's validator, so texts that could not be typed reach
    // Set as well.
    m_dlg->findChild<QLineEdit*>("remote ip")->setText("192.168.001.010");
    m_dlg->findChild<QLineEdit*>("qrcode server ip")->setText("1.2.3.256");
    m_dlg->findChild<QLineEdit*>("record server ip")->setText("1..2.3");
    m_link->term->enqueue(FakeTerminal::status(0));
    click("setBtn");
    const QByteArray sent = m_link->lastPayload();
    Json::Value doc;
    QVERIFY(documents::jsondoc::parse(sent.constData(), sent.size(), &doc));
    // Item 5 is written back as 10, the value it was loaded from, and not as its index.
    QCOMPARE(doc["data block"]["sys mode"].asInt(), 10);
    // Version 5 matched no item; the resulting index of -1 is what goes into the document.
    QCOMPARE(doc["data block"]["sys http version"].asInt(), -1);
    // Leading zeros are kept as entered, and an empty part as in 1..2.3 is sent too. Only the
    // address with 256, a part above 255, is left out of its block.
    QCOMPARE(doc["data block"]["remote ip"].asString(), std::string("192.168.001.010"));
    QCOMPARE(doc["cfg output block"]["record server ip"].asString(), std::string("1..2.3"));
    QVERIFY(!doc["recg info block"].isMember("qrcode server ip"));

    // A refused Set: only the link's line.
    m_link->hint->clear();
    // This item's value equals its index, unlike item 5. Changing it also tells the second request
    // from the first in the last check.
    m_dlg->findChild<QComboBox*>("sys mode")->setCurrentIndex(4);
    m_link->term->enqueue(FakeTerminal::status(2));
    click("setBtn");
    QCOMPARE(m_link->lines(), QStringList { "Unknown error." });
    // The request did go out with the new mode; only the terminal's answer refused it.
    QVERIFY(m_link->lastPayload().contains("\"sys mode\" : 4"));
}

void tst_OutputCfgDlg::addressFieldValidator()
{
    // An empty document changes no value but enables the groups; a disabled field would not take
    // the key strokes.
    load("{}");
    auto* edit = m_dlg->findChild<QLineEdit*>("remote ip");
    // Letters, the dash and the slash are refused one by one. The rest grows to 192.168.1.100.1,
    // which is 15 characters long, and the digits 23456 no longer fit. The number of parts is not
    // limited: five of them pass.
    QTest::keyClicks(edit, "19a2.16b8.1.1-0/0.123456");
    QCOMPARE(edit->text(), QString("192.168.1.100.1"));
}

void tst_OutputCfgDlg::exportKeepsBytes()
{
    const QString path = QCoreApplication::applicationDirPath() + "/rn540_output.cfg";
    // The first document has spacing that the Set writer would not produce, and the second does
    // not parse, so reading and rewriting the document would show up. The second is also shorter,
    // so bytes left over from the first file would be noticed.
    for (const QByteArray& doc :
        { QByteArray("{\"first\":1, \"kept\" : \"as sent\"}"), QByteArray("not json at all") }) {
        m_link->hint->clear();
        m_link->term->enqueue(FakeTerminal::status(0, doc));
        click("exportBtn");
        QCOMPARE(m_link->lines(),
            (QStringList { QString("File loaded：%1").arg(doc.size()), "File save to " + path }));
        QCOMPARE(cfgtest::fileBytes(path), doc);
    }
    QFile::remove(path);
}

void tst_OutputCfgDlg::importSendsFileUnchanged_data()
{
    // `sent` tells whether a request is expected. In `lines`, %1 stands for the file's path, which
    // is known only when the test runs.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("not JSON, sent anyway")
        << QByteArray("garbage \x01\x02") << false << true << QStringList { "Cfg file issued." };
    // Exactly at the limit of 65530 bytes; the next row goes one byte over it and must send
    // nothing at all.
    QTest::newRow("the largest that fits") << QByteArray(wire::kMaxPayload, 'x') << false << true
                                           << QStringList { "Cfg file issued." };
    QTest::newRow("one byte too many")
        << QByteArray(wire::kMaxPayload + 1, 'x') << false << false
        << QStringList { "The file %1 is larger than the 65530 bytes that one request carries; "
                         "nothing was sent." };
    // Cancelling is not an error: no line is logged.
    QTest::newRow("cancelled") << QByteArray("{}") << true << false << QStringList();
}

void tst_OutputCfgDlg::importSendsFileUnchanged()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, cancel);
    QFETCH(bool, sent);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath("chosen.cfg");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    for (QString& l : lines)
        l.replace("%1", path);

    // A null path stands for cancelling the file dialog.
    testutil::answerFileDialog(cancel ? QString() : path);
    // No reply is queued when nothing should be sent; it would stay in the terminal unused.
    if (sent)
        m_link->term->enqueue(FakeTerminal::status(0));
    // The count below must cover the import alone.
    m_link->term->clearRequests();
    click("importBtn");
    QCOMPARE(m_link->lines(), lines);
    QCOMPARE(m_link->term->requests().size(), sent ? 1 : 0);
    if (sent)
        QCOMPARE(m_link->lastPayload(), file);
}

void tst_OutputCfgDlg::importRefusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    // (The file dialog itself never returns a folder: it opens it.)
    // An empty pipe would block the window until something writes to it.
    QTest::newRow("pipe") << "pipe";
    // Uses /dev/zero, which never reaches an end of file, so reading it to the end would not
    // finish.
    QTest::newRow("device") << "device";
}

void tst_OutputCfgDlg::importRefusesWhatIsNotAFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath("chosen.cfg");
    if (kind == "pipe")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        path = "/dev/zero";

    testutil::answerFileDialog(path);
    // No reply is queued in this test, because the refusal has to come before any request.
    m_link->term->clearRequests();
    click("importBtn");
    QCOMPARE(m_link->lines(),
        QStringList { QString("%1 is not a regular file (a folder, a device or a pipe); nothing "
                              "was sent.")
                          .arg(path) });
    QVERIFY(m_link->term->requests().isEmpty());
}

QTEST_MAIN(tst_OutputCfgDlg)
#include "tst_OutputCfgDlg.moc"
