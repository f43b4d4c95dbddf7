// The pure reply functions of the wire at their edges: one byte short of the
// length field, exactly the frame, one byte more; the wait's cap; the caller's
// capacity one below, at and one above the data.

#include "wire/Wire.h"

#include <QtTest>

using wire::Decode;

Q_DECLARE_METATYPE(wire::Decode)

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A reply frame: header with the length field, then the payload.
QByteArray frame(const QByteArray& payload)
{
    QByteArray f(wire::kHeaderSize, '\0');
    wire::writeHeader(
        reinterpret_cast<quint8*>(f.data()), quint32(payload.size() + wire::kHeaderSize));
    return f + payload;
}

} // namespace

class tst_Wire : public QObject
{
    Q_OBJECT

private slots:
    void decoders_data();
    void decoders();
    void packetComplete_data();
    void packetComplete();
    void fittingFrame();
};

void tst_Wire::decoders_data()
{
    QTest::addColumn<QString>("form"); // document, page or fixed
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("capacity"); // the caller's buffer, or the fixed size
    QTest::addColumn<Decode>("result");
    QTest::addColumn<quint8>("status");
    QTest::addColumn<qint64>("dataLength"); // on Ok

    // Ten data bytes after the status: L = 11, a frame of 16 bytes.
    const QByteArray doc = frame(QByteArray(1, '\0') + "0123456789");
    QTest::newRow("document L+5-1")
        << "document" << doc.left(15) << 10LL << Decode::Incomplete << quint8(0) << 0LL;
    QTest::newRow("document L+5") << "document" << doc << 10LL << Decode::Ok << quint8(0) << 10LL;
    QTest::newRow("document L+5+1")
        << "document" << doc + 'x' << 10LL << Decode::Ok << quint8(0) << 10LL;
    QTest::newRow("document capacity-1")
        << "document" << doc << 9LL << Decode::TooLarge << quint8(0) << 0LL;
    QTest::newRow("document capacity+1")
        << "document" << doc << 11LL << Decode::Ok << quint8(0) << 10LL;
    QTest::newRow("document status, L 0")
        << "document" << hex("EAC5000000 05") << 10LL << Decode::BadStatus << quint8(5) << 0LL;
    QTest::newRow("document status 0, L 0")
        << "document" << hex("EAC5000000 00") << 10LL << Decode::Malformed << quint8(0) << 0LL;
    QTest::newRow("document header only")
        << "document" << hex("EAC5000001") << 10LL << Decode::Malformed << quint8(0) << 0LL;

    // A page of count 2 and 200 record bytes: L = 203, a frame of 208 bytes.
    const QByteArray page = frame(hex("00 0002") + QByteArray(200, 'r'));
    QTest::newRow("page L+5-1") << "page" << page.left(207) << 200LL << Decode::Incomplete
                                << quint8(0) << 0LL;
    QTest::newRow("page L+5") << "page" << page << 200LL << Decode::Ok << quint8(0) << 200LL;
    QTest::newRow("page L+5+1") << "page" << page + 'x' << 200LL << Decode::Ok << quint8(0)
                                << 200LL;
    QTest::newRow("page capacity-1")
        << "page" << page << 199LL << Decode::TooLarge << quint8(0) << 0LL;
    QTest::newRow("page capacity+1") << "page" << page << 201LL << Decode::Ok << quint8(0) << 200LL;
    // A count that disagrees with the bytes: the tail of a late reply read as
    // a page (length 3000, status 0, count 0) must not end the month.
    QTest::newRow("page count 0 with bytes")
        << "page" << hex("93E3000BB8 00 0000") + QByteArray(2997, 'r') << 4000LL
        << Decode::Malformed << quint8(0) << 0LL;
    QTest::newRow("page count 0 with bytes, magic")
        << "page" << frame(hex("00 0000") + QByteArray(100, 'r')) << 4000LL << Decode::Malformed
        << quint8(0) << 0LL;
    QTest::newRow("page count beyond its bytes")
        << "page" << frame(hex("00 0003") + QByteArray(200, 'r')) << 4000LL << Decode::Malformed
        << quint8(0) << 0LL;
    QTest::newRow("page with a partial record")
        << "page" << frame(hex("00 0002") + QByteArray(250, 'r')) << 4000LL << Decode::Malformed
        << quint8(0) << 0LL;
    QTest::newRow("document without magic") << "document" << hex("EAC4000002 00") + "x" << 10LL
                                            << Decode::Malformed << quint8(0) << 0LL;
    QTest::newRow("page without its count")
        << "page" << frame(hex("00 00")) << 10LL << Decode::Malformed << quint8(0) << 0LL;
    QTest::newRow("page status, L 0")
        << "page" << hex("EAC5000000 06") << 10LL << Decode::BadStatus << quint8(6) << 0LL;

    // A fixed reply of four bytes after the status: ten bytes in all.
    const QByteArray fixed = frame(hex("00 0000002A"));
    QTest::newRow("fixed 6+4-1") << "fixed" << fixed.left(9) << 4LL << Decode::Incomplete
                                 << quint8(0) << 0LL;
    QTest::newRow("fixed 6+4") << "fixed" << fixed << 4LL << Decode::Ok << quint8(0) << 4LL;
    QTest::newRow("fixed 6+4+1") << "fixed" << fixed + 'x' << 4LL << Decode::Ok << quint8(0) << 4LL;
    QTest::newRow("fixed status") << "fixed" << frame(hex("16")) << 4LL << Decode::BadStatus
                                  << quint8(22) << 0LL;
}

void tst_Wire::decoders()
{
    QFETCH(QString, form);
    QFETCH(QByteArray, reply);
    QFETCH(qint64, capacity);
    QFETCH(Decode, result);
    QFETCH(quint8, status);
    QFETCH(qint64, dataLength);

    wire::DocumentReply r;
    int head = 0;
    if (form == "document") {
        r = wire::decodeDocument(reply.constData(), reply.size(), capacity);
    } else if (form == "page") {
        const wire::RecordPage p
            = wire::decodeRecordPage(reply.constData(), reply.size(), capacity);
        if (p.result == Decode::Ok)
            QCOMPARE(p.count, quint16(2));
        r = p;
        head = wire::kRecordPageHead;
    } else {
        r = wire::decodeFixed(reply.constData(), reply.size(), capacity);
    }
    QCOMPARE(r.result, result);
    QCOMPARE(r.status, status);
    QCOMPARE(r.received, qint64(reply.size()));
    if (result != Decode::Ok)
        return;
    QCOMPARE(r.dataLength, dataLength);
    QCOMPARE(r.data, reply.constData() + wire::kMinFrame + head);
    QVERIFY(r.data + r.dataLength <= reply.constData() + reply.size());
}

void tst_Wire::packetComplete_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("cap");
    QTest::addColumn<qint64>("fitBytes");
    QTest::addColumn<bool>("complete");

    // L = 11: a frame of 16 bytes, far below the cap.
    const QByteArray small = frame(QByteArray(1, '\0') + "0123456789");
    QTest::newRow("L+5-1") << small.left(15) << 100 << 0LL << false;
    QTest::newRow("L+5") << small << 100 << 0LL << true;
    QTest::newRow("L+5+1") << small + 'x' << 100 << 0LL << true;
    QTest::newRow("no length field, at the cap") << hex("EAC500") << 3 << 100LL << true;
    QTest::newRow("no length field, below the cap") << hex("EAC500") << 4 << 100LL << false;

    // L = 1000 announced, 50 bytes in: only the cap can end the wait ...
    const QByteArray big = hex("EAC50003E8 00") + QByteArray(44, 'b');
    QTest::newRow("cap-1") << big << 51 << 0LL << false;
    QTest::newRow("at the cap") << big << 50 << 0LL << true;
    // ... unless the caller's buffer holds the frame of 1005 bytes.
    QTest::newRow("fits, capacity-1") << big << 50 << 1004LL << true;
    QTest::newRow("fits, capacity") << big << 50 << 1005LL << false;
    QTest::newRow("fits, capacity+1") << big << 50 << 1006LL << false;
    QTest::newRow("fits, whole") << hex("EAC50003E8 00") + QByteArray(999, 'b') << 50 << 1005LL
                                 << true;
}

void tst_Wire::packetComplete()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, cap);
    QFETCH(qint64, fitBytes);
    QFETCH(bool, complete);
    QCOMPARE(wire::packetComplete(reply.constData(), reply.size(), cap, fitBytes), complete);
}

void tst_Wire::fittingFrame()
{
    QCOMPARE(wire::fittingFrame(wire::kDocCapacity), qint64(wire::kDocCapacity + 6));
    QCOMPARE(wire::fittingFrame(wire::kRecordPageCapacity, wire::kRecordPageHead),
        qint64(wire::kRecordPageCapacity + 8));
    // Never beyond what a reply buffer holds, never below a bare frame.
    QCOMPARE(wire::fittingFrame(qint64(1) << 40), qint64(wire::kReplyLimit));
    QCOMPARE(wire::fittingFrame(-5), qint64(wire::kMinFrame));
}

QTEST_MAIN(tst_Wire)
#include "tst_Wire.moc"
