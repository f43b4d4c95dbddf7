// The configuration documents without a window: what the readers accept, what
// they skip (and say so) for members, blocks and roots of another JSON type,
// the address check, the clock bytes and the generated serial number.

#include "documents/CfgDoc.h"
#include "documents/OutputCfgDoc.h"
#include "documents/SysInfoDoc.h"
#include "documents/VendorCfgDoc.h"
#include "ui/dialogs/SerialNumber.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

// Feeds small JSON documents to the output, vendor and system information readers and compares
// what they accept and which lines they report. Tables drive the reader, address and serial number
// tests, and the accepted values are flattened to sorted text so that one list comparison covers
// both numbers and texts. The write test sends values through the output writer and back through
// its reader, so the two mappings are checked against each other as well as against the raw text.
// The clock and serial number tests use fixed dates and seeds and do not depend on the current
// time.
class tst_CfgDoc : public QObject
{
    Q_OBJECT

private slots:
    // Each slot ending in _data supplies the rows for the slot of the same name without the
    // suffix, so a rename has to cover both.
    void readDocument_data();
    void readDocument();
    void readSysInfo_data();
    void readSysInfo();
    void addressCheck_data();
    void addressCheck();
    void writeKeepsTypedTextAndMapsRecorderMode();
    void clockBytes();
    void serialNumber_data();
    void serialNumber();
};

namespace {

// Accepted values as sorted "member=value" (numbers) and "member='text'".
QStringList accepted(const documents::cfgdoc::Values& v)
{
    // Numbers and texts come from separate containers, so sorting the joined list gives one
    // predictable order. The quotes keep the text '5' apart from the number 5 in a failed
    // comparison.
    QStringList out;
    for (auto it = v.numbers.cbegin(); it != v.numbers.cend(); ++it)
        out << QString::fromUtf8(it.key()) + '=' + QString::number(*it);
    for (auto it = v.texts.cbegin(); it != v.texts.cend(); ++it)
        out << QString::fromUtf8(it.key()) + "='" + *it + "'";
    out.sort();
    return out;
}

} // namespace

// The vendor column picks the reader. Expected values may be listed in any order because the test
// sorts them, but expected lines must stand in the order in which the reader reports them.
void tst_CfgDoc::readDocument_data()
{
    QTest::addColumn<bool>("vendor");
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("lines");

    // Templates for the type errors: %1 is the member and %2 its block. The range errors have
    // fixed wordings of their own and do not name the block.
    const QString wrongInt = "The member \"%1\" of \"%2\" is not a 32-bit integer; it was skipped.";
    const QString wrongText = "The member \"%1\" of \"%2\" is not a text; it was skipped.";

    // Three values change on the way in: mode 10 becomes 5, while 7 and 2 become 1. The address
    // "ab.cd" has only two pieces and is still accepted, so this reader does not apply
    // addressPasses to it.
    QTest::newRow("output: sys mode 10 is Recorder Mode, switches open on any non-zero")
        << false << QByteArray(R"({"data block":{"sys mode":10,"remote ip":"ab.cd"},
                         "recg info block":{"fake detect":7},
                         "cfg output block":{"record server protocal":2}})")
        << QStringList { "fake detect=1", "record server protocal=1", "remote ip='ab.cd'",
               "sys mode=5" }
        << QStringList();
    // Mode 5 is refused here although it is the value that 10 is turned into: in a document only
    // 10 means Recorder Mode. The HTTP version, the remote port and "detect similar hand" are
    // dropped without a line, and "use card" still arrives after all the refusals.
    QTest::newRow("output: out-of-range values, with and without a line, reading goes on")
        << false
        << QByteArray(R"({"data block":{"sys mode":5,"sys http version":10,"remote port":65536},
                         "recg info block":{"palm recg mode":4,"max palm fail cnt":30,
                           "card forward type":-1,"detect similar hand":2,"use card":1}})")
        << QStringList { "use card=1" }
        << QStringList { "Wrong parameter of system mode.", "Wrong data of recognition mode.",
               "Wrong parameter of max recognition count.",
               "Wrong data of card pass-through mode." };
    // The two ports differ: -1 for "remote port" is dropped silently, while "qrcode server port"
    // has no such check and keeps -5.
    QTest::newRow("output: negative values count as above every bound")
        << false << QByteArray(R"({"data block":{"sys mode":-1,"remote port":-1},
                         "recg info block":{"max palm fail cnt":-1,"qrcode server port":-5}})")
        << QStringList { "qrcode server port=-5" }
        << QStringList { "Wrong parameter of system mode.",
               "Wrong parameter of max recognition count." };
    // These are the neighbours of the refused values above: mode 4 against 5, HTTP version 9
    // against 10, recognition mode 3 against 4.
    QTest::newRow("output: edges that pass (index beyond the items is the combo box's business)")
        << false << QByteArray(R"({"data block":{"sys mode":4,"sys http version":9,"remote port":1},
                         "recg info block":{"palm recg mode":3,"max palm fail cnt":1}})")
        << QStringList { "max palm fail cnt=1", "palm recg mode=3", "remote port=1",
               "sys http version=9", "sys mode=4" }
        << QStringList();
    QTest::newRow("output: asInt conversions: null 0, true 1, fraction cut")
        << false << QByteArray(R"({"data block":{"sys mode":null,"sys http version":true,
                         "remote port":8080.9}})")
        << QStringList { "remote port=8080", "sys http version=1", "sys mode=0" } << QStringList();
    // 4294967296 is 2^32 and does not fit 32 bits, so it gets the type line, whereas 65536 fits,
    // fails only the port range and is dropped silently. A null is no text for "qrcode server ip",
    // although null passes as 0 for a number.
    QTest::newRow("output: members of the wrong type are skipped with a line")
        << false
        << QByteArray(R"({"data block":{"sys mode":"3","remote ip":5,"remote port":4294967296},
                         "recg info block":{"use card":[1],"qrcode server ip":null,
                           "use qrcode":1}})")
        << QStringList { "use qrcode=1" }
        << QStringList { wrongInt.arg("sys mode", "data block"),
               wrongText.arg("remote ip", "data block"), wrongInt.arg("remote port", "data block"),
               wrongInt.arg("use card", "recg info block"),
               wrongText.arg("qrcode server ip", "recg info block") };
    // The array costs only its own block: the last block is still read. The null block yields no
    // values and no line.
    QTest::newRow("output: a block that is not an object is skipped, null is empty")
        << false << QByteArray(R"({"data block":[1,2],"recg info block":null,
                         "cfg output block":{"relay output func":1}})")
        << QStringList { "relay output func=1" }
        << QStringList { "The block \"data block\" is not a JSON object; it was skipped." };
    // This text is valid JSON, so the result still counts as parsed, unlike the truncated document
    // in the next row.
    QTest::newRow("output: a root that is not an object")
        << false << QByteArray("[{\"data block\":{}}]") << QStringList()
        << QStringList { "The document is not a JSON object; nothing was read from it." };
    QTest::newRow("output: not JSON") << false << QByteArray("{\"data block\":") << QStringList()
                                      << QStringList { "json parsing failed." };
    QTest::newRow("output: further members and blocks are ignored")
        << false << QByteArray(R"({"extra":{"x":1},"data block":{"sys mode":1,"y":"z"}})")
        << QStringList { "sys mode=1" } << QStringList();

    // Holds several upper edges, volume 31 and reboot time 1439 among them. The addresses come
    // back exactly as typed, leading zeros and the empty piece included, because the check does
    // not normalise them.
    QTest::newRow("vendor: full document")
        << true << QByteArray(R"({"dev info":{"manufacture name":"Corvane 名","dev notes":"n",
                           "dev location desc":"gate 1","sound volume":31,"user dev type":1},
                         "work param":{"local ip":"010.000.001.002","local port":20086,
                           "gateway ip":"1..2.3","auto reboot":0,"auto reboot time":1439,
                           "remote enroll func":1},"sys set":null})")
        << QStringList { "auto reboot=0", "auto reboot time=1439", "dev location desc='gate 1'",
               "dev notes='n'", "gateway ip='1..2.3'", "local ip='010.000.001.002'",
               "local port=20086", "manufacture name='Corvane 名'", "remote enroll func=1",
               "sound volume=31", "user dev type=1" }
        << QStringList();
    // One past the edges of the full document: volume 40 is reported, while reboot time 1440 and
    // port 0 vanish without a line. "remote enroll func" is a switch, so 7 becomes 1 instead of
    // being refused.
    QTest::newRow("vendor: volume out of range has a line, other values are ignored silently")
        << true << QByteArray(R"({"dev info":{"sound volume":40,"user dev type":2},
                         "work param":{"auto reboot":5,"auto reboot time":1440,
                           "remote enroll func":7,"local port":0}})")
        << QStringList { "remote enroll func=1" } << QStringList { "Wrong volume data." };
    QTest::newRow("vendor: negative volume")
        << true << QByteArray(R"({"dev info":{"sound volume":-1}})") << QStringList()
        << QStringList { "Wrong volume data." };
    // The same number 12 is turned into text for the name but refused for the notes, so the two
    // members must not share one conversion.
    QTest::newRow("vendor: text members convert numbers, booleans and null; notes must be text")
        << true << QByteArray(R"({"dev info":{"manufacture name":12,"dev location desc":null,
                           "dev notes":12}})")
        << QStringList { "dev location desc=''", "manufacture name='12'" }
        << QStringList { wrongText.arg("dev notes", "dev info") };
    // The address members do not convert at all: 1 and true are refused where a name or location
    // would take them as text.
    QTest::newRow("vendor: addresses must be text, objects are no text")
        << true << QByteArray(R"({"dev info":{"manufacture name":{"a":1}},
                         "work param":{"local ip":1,"gateway ip":true}})")
        << QStringList()
        << QStringList { wrongText.arg("manufacture name", "dev info"),
               wrongText.arg("local ip", "work param"), wrongText.arg("gateway ip", "work param") };
    // Only the block that is present with a wrong type is reported; the absent "work param" stays
    // silent.
    QTest::newRow("vendor: a scalar block and a missing block")
        << true << QByteArray(R"({"dev info":"x"})") << QStringList()
        << QStringList { "The block \"dev info\" is not a JSON object; it was skipped." };
}

void tst_CfgDoc::readDocument()
{
    QFETCH(bool, vendor);
    QFETCH(QByteArray, doc);
    QFETCH(QStringList, values);
    QFETCH(QStringList, lines);

    // Both readers return the same Read type, so the comparisons below serve either one. The size
    // is passed along with the pointer.
    const documents::cfgdoc::Read r = vendor
        ? documents::vendorcfg::read(doc.constData(), doc.size())
        : documents::outputcfg::read(doc.constData(), doc.size());
    // Puts the expected values in the order that accepted() produces. The lines are left unsorted
    // on purpose of the comparison, which checks their order too.
    values.sort();
    QCOMPARE(accepted(r.values), values);
    QCOMPARE(r.lines, lines);
    // Only a syntax error clears the flag. A root or block of the wrong type is reported in the
    // lines while the document still counts as parsed.
    QCOMPARE(r.parsed, !lines.contains("json parsing failed."));
}

void tst_CfgDoc::readSysInfo_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("only two members")
        << QByteArray(R"({"dev_name":"T1","max_user_num":5000,"other":1})")
        << QStringList { "Device Name：T1", "System User Volume：5000" };
    // The members stand in the reverse of the expected order, so the output can only match if the
    // reader follows its own fixed order.
    QTest::newRow("all members in the panel's order")
        << QByteArray(R"({"mac_address":"00:11:22:33:44:55","max_record_num":100000,
                         "max_user_num":5000,"qrcode_alg_version":"q1","print_alg_version":"p1",
                         "vein_alg_version":"v1","fw_version":"1.0.2","dev_serial":"CV2403abc",
                         "dev_name":"掌静脉"})")
        << QStringList { "Device Name：掌静脉", "Device Serial Number：CV2403abc",
               "Firmware Version：1.0.2", "Vein Algorithm Version：v1",
               "Print Algorithm Version：p1", "QrCode Algorithm Version：q1",
               "System User Volume：5000", "System Record Volume：100000",
               "MAC Address：00:11:22:33:44:55" };
    // A null gives no line here, whereas a null address in the output configuration is reported. A
    // MAC address of 12 is neither converted to text nor reported.
    QTest::newRow("null and non-text MAC address are skipped silently") << QByteArray(
        R"({"fw_version":null,"max_user_num":null,"mac_address":12})") << QStringList();
    QTest::newRow("numbers and booleans as text")
        << QByteArray(R"({"dev_name":7,"fw_version":true})")
        << QStringList { "Device Name：7", "Firmware Version：true" };
    // -1 is an integer but not an unsigned one, so it gets the same line as the text "many".
    QTest::newRow("wrong types are skipped with a line")
        << QByteArray(R"({"dev_name":{"a":1},"fw_version":[1],"max_user_num":-1,
                         "max_record_num":"many"})")
        << QStringList { "The member \"dev_name\" is not a text; it was skipped.",
               "The member \"fw_version\" is not a text; it was skipped.",
               "The member \"max_user_num\" is not an unsigned integer; it was skipped.",
               "The member \"max_record_num\" is not an unsigned integer; it was skipped." };
    QTest::newRow("root not an object")
        << QByteArray("\"dev_name\"")
        << QStringList { "The system information is not a JSON object; nothing was read from it." };
    // The wording starts with capital "JSON", while the configuration readers report "json parsing
    // failed."; the exact comparison keeps the two apart.
    QTest::newRow("not JSON") << QByteArray("dev_name=T1")
                              << QStringList { "JSON parsing failed." };
    QTest::newRow("empty") << QByteArray() << QStringList { "JSON parsing failed." };
}

void tst_CfgDoc::readSysInfo()
{
    QFETCH(QByteArray, doc);
    QFETCH(QStringList, lines);
    QCOMPARE(documents::sysinfo::read(doc.constData(), doc.size()).lines, lines);
}

// The check splits at the dots, needs exactly four pieces and compares each one with 255 as an
// unsigned number. It looks at the count and the range, not at whether a piece is made of digits.
void tst_CfgDoc::addressCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");
    QTest::newRow("plain") << "192.168.31.5" << true;
    QTest::newRow("leading zeros") << "192.168.001.010" << true;
    QTest::newRow("empty piece counts as 0") << "1..2.3" << true;
    QTest::newRow("pieces that do not convert count as 0") << "ab.cd.ef.gh" << true;
    QTest::newRow("three pieces") << "192.168.1" << false;
    QTest::newRow("five pieces") << "1.2.3.4.5" << false;
    QTest::newRow("above 255") << "1.2.3.256" << false;
    // Read as a 32-bit unsigned number, -1 is 4294967295, so the single upper bound refuses it
    // without a separate test for negatives.
    QTest::newRow("negative is above 255 unsigned") << "1.2.3.-1" << false;
    QTest::newRow("empty text is one piece") << "" << false;
    QTest::newRow("dots only") << "..." << true;
}

void tst_CfgDoc::addressCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, passes);
    QCOMPARE(documents::cfgdoc::addressPasses(text), passes);
}

// Checks the writers in two ways: by reading the output document back, and by searching the raw
// text for what a round trip would hide.
void tst_CfgDoc::writeKeepsTypedTextAndMapsRecorderMode()
{
    documents::cfgdoc::Values v;
    // The -1 is written out but is outside what the reader accepts, so it shows up in the raw text
    // and is absent from the values read back.
    v.numbers = { { "sys mode", 5 }, { "sys http version", -1 } };
    // Two of the addresses have four pieces and must survive as typed. "1.2.3" has three and must
    // not come back.
    v.texts = { { "remote ip", "192.168.001.010" }, { "qrcode server ip", "1.2.3" },
        { "record server ip", "ab.cd.ef.gh" } };
    const QByteArray text = documents::outputcfg::write(v);
    const documents::cfgdoc::Read back = documents::outputcfg::read(text.constData(), text.size());
    // An empty list shows that the values lost in the round trip are lost silently.
    QCOMPARE(back.lines, QStringList());
    QCOMPARE(accepted(back.values),
        (QStringList {
            "record server ip='ab.cd.ef.gh'", "remote ip='192.168.001.010'", "sys mode=5" }));
    // The round trip alone would also succeed if 5 were written and read unchanged, so the raw
    // text is needed to prove the mapping to 10. The search includes the spaces around the colon
    // and therefore depends on the writer's formatting.
    QVERIFY(text.contains("\"sys mode\" : 10"));
    QVERIFY(text.contains("\"sys http version\" : -1"));

    documents::cfgdoc::Values u;
    u.texts = { { "manufacture name", "Ünïcode" }, { "local ip", "10.0.0" } };
    const QByteArray vendorText = documents::vendorcfg::write(u);
    QVERIFY(vendorText.contains(QString("\"manufacture name\" : \"Ünïcode\"").toUtf8()));
    // "10.0.0" fails the four-piece check, and the writer leaves the whole member out instead of
    // writing an empty text.
    QVERIFY(!vendorText.contains("local ip"));
    // The block is written as null although the values passed in do not mention it.
    QVERIFY(vendorText.contains("\"sys set\" : null"));
}

void tst_CfgDoc::clockBytes()
{
    // Every field has a different value, so bytes in the wrong order would show.
    const auto b
        = documents::vendorcfg::clockBytes(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
    // The bytes are year minus 1970, month, day, hour, minute and second: 2023 gives 53, which is
    // 0x35, and 12, 31, 23, 59, 58 give 0c, 1f, 17, 3b, 3a. The month counts from 1.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.data()), 6),
        QByteArray::fromHex("350c1f173b3a"));
    // 1970 is the zero of the year byte. Below, 2226 is 256 years later and wraps to the same 0,
    // so the byte repeats after 256 years.
    QCOMPARE(
        documents::vendorcfg::clockBytes(QDateTime(QDate(1970, 1, 1), QTime(0, 0)))[0], quint8(0));
    // The year byte keeps its low eight bits.
    QCOMPARE(
        documents::vendorcfg::clockBytes(QDateTime(QDate(2226, 6, 1), QTime(0, 0)))[0], quint8(0));
}

// The prefix is "CV", the last two digits of the year and the month in two digits. The year 2100
// thus gives "00", and the day does not appear.
void tst_CfgDoc::serialNumber_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("March 2024") << QDate(2024, 3, 15) << "CV2403";
    QTest::newRow("December 2031") << QDate(2031, 12, 1) << "CV3112";
    QTest::newRow("year 2100") << QDate(2100, 1, 31) << "CV0001";
}

void tst_CfgDoc::serialNumber()
{
    QFETCH(QDate, date);
    QFETCH(QString, prefix);
    // Nine letters or digits follow the six-character prefix, fifteen characters in all. The
    // anchors refuse anything before or after them.
    const QRegularExpression form("^" + prefix + "[0-9A-Za-z]{9}$");
    QSet<QString> seen;
    // The seeds are milliseconds of the day: the first two, noon (12 × 3600 × 1000) and the last
    // one before midnight. 0 and 1 are neighbours, so a generator that ignored small differences
    // would be noticed.
    for (quint32 seed : { 0u, 1u, 43200000u, 86399999u }) {
        const QString s = dialogs::serialnumber::generate(date, seed);
        QVERIFY2(form.match(s).hasMatch(), qPrintable(s));
        // The same millisecond gives the same number.
        QCOMPARE(dialogs::serialnumber::generate(date, seed), s);
        seen << s;
    }
    // The set drops duplicates, so four entries mean that the four seeds gave four different
    // numbers for the same date.
    QCOMPARE(seen.size(), 4);
    // One second and five milliseconds after midnight make 1000 + 5, which ties the seed to the
    // time of day alone.
    QCOMPARE(dialogs::serialnumber::seedAt(QTime(0, 0, 1, 5)), 1005u);
}

QTEST_APPLESS_MAIN(tst_CfgDoc)
#include "tst_CfgDoc.moc"
