// The simulated terminal's model alone: the reply form of every command,
// malformed frames, generated records and the enrollment clock.

#include "sim/TerminalModel.h"
#include "wire/Wire.h"

#include <QtTest>

#include <random>

namespace {

// Hands frames straight to the model, with no socket between, and checks the reply bytes and the
// state left behind. The helpers build a request with a correct header and read the length out of
// a reply. Tests move the simulated time themselves with advance(), in milliseconds, and collect
// the lines the terminal sends unasked with takeMessages(), so enrollment and recognition need no
// real waiting. A reply's byte 5 is its status, where 0 means accepted and 2 is what malformed
// frames get.
QByteArray request(quint8 code, const QByteArray& payload = QByteArray())
{
    QByteArray f(wire::kMinFrame, '\0');
    f[5] = char(code);
    f += payload;
    // The header goes in last because it depends on the final size, and after the append because
    // that may move the data.
    wire::writeHeader(reinterpret_cast<quint8*>(f.data()), quint32(f.size()));
    return f;
}

quint32 lengthField(const QByteArray& reply)
{
    // The 24-bit length follows the two magic bytes and counts what comes after the five-byte
    // header, so a six-byte reply carries 1.
    return wire::getU24(reinterpret_cast<const quint8*>(reply.constData()) + 2);
}

} // namespace

class tst_TerminalModel : public QObject
{
    Q_OBJECT

private slots:
    void everyCommandAnswersInItsForm();
    void malformedFramesAreRefused_data();
    void malformedFramesAreRefused();
    void randomFramesNeverBreakTheReplyForm();
    void recordsComeFromTheSeed();
    void enrollmentProgressesWithTheClock();
    void recognitionsAreFiledAsRecords();
};

void tst_TerminalModel::everyCommandAnswersInItsForm()
{
    for (int i = 0; i < int(wire::Op::Count); ++i) {
        const wire::CommandSpec& s = wire::spec(wire::Op(i));
        // A new model for each command, so that a deletion or mode change can't influence the next
        // reply.
        sim::TerminalModel model;
        QByteArray payload;
        // A frameLength of zero marks a command of variable length. The payload only has to have a
        // fitting size: the command may still refuse its content, since just the form of the reply
        // is checked.
        if (s.frameLength)
            payload = QByteArray(s.frameLength - wire::kMinFrame, '\0');
        else if (s.op == wire::Op::ImportFeature)
            payload = QByteArray(5 + wire::kFeatureBytes, '\0');
        else
            payload = "{}";
        const QByteArray reply = model.handle(request(s.code, payload));
        QVERIFY2(reply.startsWith("\xEA\xC5"), s.name);
        QCOMPARE(lengthField(reply) + wire::kHeaderSize, quint32(reply.size()));
        switch (s.form) {
        case wire::ReplyForm::Status:
            QVERIFY2(reply.size() == wire::kMinFrame, s.name);
            break;
        case wire::ReplyForm::Raw:
            // The client waits for exactly this many bytes. A shorter reply would leave it
            // waiting, a longer one would spill into the next reply.
            QVERIFY2(reply.size() == s.wait, s.name);
            break;
        case wire::ReplyForm::Document:
            QVERIFY2(reply.size() >= wire::kMinFrame, s.name);
            break;
        }
    }
}

void tst_TerminalModel::malformedFramesAreRefused_data()
{
    QTest::addColumn<QByteArray>("frame");
    // Adds a byte and rewrites the header, so the frame agrees with itself and only the command's
    // own length rule can refuse it.
    auto longer = [](QByteArray f) {
        f += '\0';
        wire::writeHeader(reinterpret_cast<quint8*>(f.data()), quint32(f.size()));
        return f;
    };
    QTest::newRow("empty") << QByteArray();
    // Sizes are given explicitly because the frames contain zero bytes, at which a plain C string
    // would end.
    QTest::newRow("header only") << QByteArray("\xEA\xC5\x00\x00\x00", 5);
    QTest::newRow("wrong magic") << QByteArray("\xEB\xC5\x00\x00\x01\x10", 6);
    // Announces two bytes after the header, but only one follows.
    QTest::newRow("length field too long") << QByteArray("\xEA\xC5\x00\x00\x02\x10", 6);
    QTest::newRow("unknown code") << request(0x99);
    QTest::newRow("addUser one byte short") << request(0x30, QByteArray(71, '\0'));
    QTest::newRow("getUserList with a payload") << longer(request(0x10));
    // A mode frame elsewhere in these tests has a payload of one byte, or of five for an
    // enrollment; two fits neither.
    QTest::newRow("mode frame of 8 bytes") << request(0x04, QByteArray(2, '\0'));
    QTest::newRow("enroll with mode 2") << request(0x04, QByteArray("\x02\x00\x00\x00\x01", 5));
    QTest::newRow("QR key kind 3") << request(0x62, QByteArray("\x03", 1) + QByteArray(32, 'a'));
    QTest::newRow("feature block too short")
        << request(0x2A, QByteArray("\0\0\0\0\1", 5) + QByteArray(10, 'f'));
    QTest::newRow("empty document") << request(0x1B);
    // Well-formed JSON of 4008 bytes, 4000 plus 8 around them, so only its size can be the reason
    // for refusal.
    QTest::newRow("document too large")
        << request(0x19, "{\"a\":\"" + QByteArray(4000, 'x') + "\"}");
}

void tst_TerminalModel::malformedFramesAreRefused()
{
    QFETCH(QByteArray, frame);
    sim::TerminalModel model;
    // Kept to show, together with the user count, that a refused frame changes nothing.
    const QByteArray vendor = model.vendorCfg();
    QCOMPARE(model.handle(frame), QByteArray("\xEA\xC5\x00\x00\x01\x02", 6));
    QCOMPARE(model.userCount(), 3);
    QCOMPARE(model.vendorCfg(), vendor);
}

void tst_TerminalModel::randomFramesNeverBreakTheReplyForm()
{
    sim::TerminalModel model;
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        QByteArray payload(int(rng() % 80), Qt::Uninitialized);
        // About a quarter of the bytes are zero, which makes small numbers in multi-byte fields
        // more likely than with purely random bytes.
        for (char& c : payload)
            c = char(rng() % 4 == 0 ? 0 : rng());
        // Mostly known codes, so that the handlers see odd payloads.
        const wire::CommandSpec& s = wire::spec(wire::Op(rng() % int(wire::Op::Count)));
        const quint8 code = rng() % 8 == 0 ? quint8(rng()) : s.code;
        // Half of the fixed-length commands get their proper size; otherwise nearly all would be
        // refused for their length alone.
        if (s.frameLength && rng() % 2)
            payload.resize(s.frameLength - wire::kMinFrame);
        const QByteArray reply = model.handle(request(code, payload));
        QVERIFY(reply.size() >= wire::kMinFrame);
        QCOMPARE(lengthField(reply) + wire::kHeaderSize, quint32(reply.size()));
        // Up to 199 ms pass between frames, so commands also arrive in the middle of an enrollment
        // or recognition.
        model.advance(int(rng() % 200));
    }
}

void tst_TerminalModel::recordsComeFromTheSeed()
{
    sim::ModelOptions o;
    o.today = QDate(2024, 5, 20);
    o.recordsPerMonth = 50;
    sim::TerminalModel a(o), b(o);
    // The first two models were built before this change and share the default seed; only the
    // third gets seed 2.
    o.seed = 2;
    sim::TerminalModel c(o);
    QCOMPARE(a.record(2024, 2, 17), b.record(2024, 2, 17));
    QVERIFY(a.record(2024, 2, 17) != c.record(2024, 2, 17));
    QVERIFY(a.record(2024, 2, 17) != a.record(2024, 2, 18));
    QCOMPARE(a.record(2024, 2, 0).size(), wire::kRecordSize);
    // The current month's records lie before today.
    const QByteArray last
        = wire::textField(reinterpret_cast<const quint8*>(a.record(2024, 5, 49).constData())
                + wire::kRecordText2Offset,
            wire::kRecordText2Width);
    // The text starts with month and day, so comparing strings compares dates: any time on 20 May
    // sorts before "05-21".
    QVERIFY2(last < "05-21", last.constData());
    QCOMPARE(a.recordCount(2024, 5), 50);
    // The range reaches back 36 months from May 2024. May 2021 is the first month with records;
    // April 2021 and June 2024 lie just outside.
    QCOMPARE(a.recordCount(2021, 5), 50);
    QCOMPARE(a.recordCount(2021, 4), 0);
    QCOMPARE(a.recordCount(2024, 6), 0);
}

void tst_TerminalModel::enrollmentProgressesWithTheClock()
{
    sim::ModelOptions o;
    o.enrollMs = 900;
    sim::TerminalModel model;
    sim::TerminalModel timed(o);
    const QByteArray enroll = request(0x04, QByteArray("\x01\x00\x00\x00\x02", 5));
    QCOMPARE(timed.handle(enroll), QByteArray("\xEA\xC5\x00\x00\x01\x00", 6));
    QCOMPARE(timed.mode(), quint8(wire::ModeEnroll));
    // Drops whatever the start of the enrollment queued, so that the next check sees progress
    // lines only.
    timed.takeMessages();
    // Progress comes after a third of the 900 ms: nothing at 299, one line at 300.
    timed.advance(299);
    QVERIFY(timed.takeMessages().isEmpty());
    timed.advance(1);
    QList<QByteArray> lines = timed.takeMessages();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].contains("\"enroll progress\"") && lines[0].endsWith('\n'));
    // Progress alone doesn't count as a feature; the count rises from 1 to 2 only when 300 + 600
    // ms have passed.
    QCOMPARE(timed.user(2)->veinCount, 1);
    timed.advance(600);
    lines = timed.takeMessages();
    QVERIFY(lines.join().contains("\"enroll finished\""));
    QCOMPARE(timed.user(2)->veinCount, 2);
    QCOMPARE(timed.mode(), quint8(wire::ModeEmpty));

    // Changing the mode cancels an enrollment.
    QCOMPARE(model.handle(enroll).at(5), '\0');
    QCOMPARE(model.handle(request(0x04, QByteArray(1, '\3'))).at(5), '\0');
    // Long enough for a surviving enrollment to show itself; the count must stay at 1.
    model.advance(10000);
    QCOMPARE(model.user(2)->veinCount, 1);
    QVERIFY(model.takeMessages().join().contains("\"enroll cancelled\""));
}

void tst_TerminalModel::recognitionsAreFiledAsRecords()
{
    sim::ModelOptions o;
    o.recordsPerMonth = 10;
    o.recognitionMs = 100;
    sim::TerminalModel model(o);
    const QDate today = o.today;
    QCOMPARE(model.handle(request(0x04, QByteArray(1, '\3'))).at(5), '\0');
    model.advance(2000);
    const QList<QByteArray> lines = model.takeMessages();
    // The passes are counted from the messages, since not each recognition has to end in one.
    const int passes = int(std::count_if(
        lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains("\"pass\""); }));
    QVERIFY(passes > 0);
    QCOMPARE(model.recordCount(today.year(), today.month()), 10 + passes);
    // Filed records follow the 10 generated ones, so the first has index 10 and the last 10 +
    // passes - 1.
    const QByteArray last = model.record(today.year(), today.month(), 10 + passes - 1);
    QCOMPARE(quint8(last[wire::kRecordKindOffset]), wire::kRecordKindPalm);
    QVERIFY(!model.record(today.year(), today.month(), 10).isEmpty());

    // Deleting the month removes them too.
    QByteArray del(3, '\0');
    wire::putU16(reinterpret_cast<quint8*>(del.data()), quint16(today.year()));
    // The payload is a 16-bit year followed by one byte for the month.
    del[2] = char(today.month());
    QCOMPARE(model.handle(request(0x41, del)).at(5), '\0');
    QCOMPARE(model.recordCount(today.year(), today.month()), 0);
}

QTEST_MAIN(tst_TerminalModel)
#include "tst_TerminalModel.moc"
