// The QR entry builder's checks and time bytes, and the QR list reader.

#include "documents/QrDoc.h"

#include <QDateTime>
#include <QtTest>

// Pins the QR entry builder and the QR list reader with tables of input and expected result. The
// checkOrder rows look only at the verdict of buildEntry, while entryBytes reads the finished
// entry of one accepted input. The list rows pass a whole JSON document to readQrList and fold
// each entry into one text, so order, skipped places and contents are compared at once. QTest runs
// each _data slot before its partner, and column names and types must agree with the QFETCH lines
// there.
class tst_QrDoc : public QObject
{
    Q_OBJECT

private slots:
    void checkOrder_data();
    void checkOrder();
    void entryBytes();
    void qrList_data();
    void qrList();
};

namespace {

QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

// QTest stores column values as meta types, so the enum is declared ahead of the addColumn and
// QFETCH that use it. The macro specializes a template and has to stand at global scope.
Q_DECLARE_METATYPE(documents::qr::Check)

void tst_QrDoc::checkOrder_data()
{
    using C = documents::qr::Check;
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<C>("check");

    const QDateTime t0 = at(2023, 8, 14);
    const QDateTime t1 = at(2023, 8, 15);
    // Each check wins over every later one.
    QTest::newRow("all empty") << ""
                               << "" << t0 << t0 << C::EmptyNote;
    QTest::newRow("blank note") << "   "
                                << "x" << t0 << t1 << C::EmptyNote;
    // The limit counts UTF-8 bytes, not characters: U+00E9 takes two, so 16 of them make 32, one
    // more than the 31 that a row below accepts.
    QTest::newRow("note too long") << QString(16, QChar(0xE9)) << "" << t0 << t0 << C::NoteTooLong;
    QTest::newRow("blank data") << "n"
                                << " \t " << t0 << t0 << C::EmptyData;
    // 256 characters become 512 bytes, one past the 511 that still pass.
    QTest::newRow("data too long")
        << "n" << QString(256, QChar(0xE9)) << t0 << t0 << C::DataTooLong;
    QTest::newRow("equal times") << "n"
                                 << "d" << t0 << t0 << C::BadPeriod;
    QTest::newRow("end first") << "n"
                               << "d" << t1 << t0 << C::BadPeriod;
    // The end has to be strictly later: equal times fail above, and one second is enough.
    QTest::newRow("one second apart") << "n"
                                      << "d" << t0 << t0.addSecs(1) << C::Ok;
    QTest::newRow("31-byte note, 511-byte data")
        << QString(31, 'n') << QString(511, 'd') << t0 << t1 << C::Ok;
    QTest::newRow("15 two-byte characters") << QString(15, QChar(0xE9)) << "d" << t0 << t1 << C::Ok;
}

void tst_QrDoc::checkOrder()
{
    QFETCH(QString, note);
    QFETCH(QString, data);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(documents::qr::Check, check);
    QCOMPARE(documents::qr::buildEntry(note, data, start, end).check, check);
}

void tst_QrDoc::entryBytes()
{
    const documents::qr::Built b = documents::qr::buildEntry(
        "  front door ", " 门 ", at(2000, 9, 14, 0, 0, 1), at(2300, 12, 31, 23, 59, 59));
    QCOMPARE(int(b.check), int(documents::qr::Check::Ok));
    // Untrimmed, as UTF-8.
    QCOMPARE(b.entry.note, QByteArray("  front door "));
    QCOMPARE(b.entry.data, QByteArray(" \xE9\x97\xA8 "));
    // Year as hundreds and remainder, then month, day, hour, minute and second, one binary byte
    // each: 2000 gives 20 and 0, so 14 00, and day 14 gives 0E. fromHex skips the spaces.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.entry.validFrom), 7),
        QByteArray::fromHex("14 00 09 0E 00 00 01"));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.entry.validUntil), 7),
        QByteArray::fromHex("17 00 0C 1F 17 3B 3B"));
}

void tst_QrDoc::qrList_data()
{
    using R = documents::listdoc::Result;
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("hasList");
    // Entries as "name|st|et|QR"; "!" marks one that is skipped.
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("two entries") << QByteArray(R"({"qrcode data":[
            {"name":"N","st":"S","et":"E","QR":"D","extra":1},
            {"QR":"<i>q</i>","et":"2024","st":"2023","name":"门"}]})")
                                 << int(R::Ok) << true
                                 << QStringList { "N|S|E|D", "门|2023|2024|<i>q</i>" };
    QTest::newRow("empty array") << QByteArray(R"({"qrcode data":[]})") << int(R::Ok) << true
                                 << QStringList();
    // A number, a text, an array, an entry without QR and one whose st is a number each keep their
    // place as a failed entry, so the good one stays sixth.
    QTest::newRow("bad entries skipped")
        << QByteArray(R"({"qrcode data":[
            1, "x", [], {"name":"N","st":"S","et":"E"}, {"name":"N","st":5,"et":"E","QR":"D"},
            {"name":"ok","st":"S","et":"E","QR":"D"}]})")
        << int(R::Ok) << true << QStringList { "!", "!", "!", "!", "!", "ok|S|E|D" };
    QTest::newRow("member missing")
        << QByteArray(R"({"qrcode":[]})") << int(R::Ok) << false << QStringList();
    QTest::newRow("member not an array")
        << QByteArray(R"({"qrcode data":{}})") << int(R::Ok) << false << QStringList();
    // A null root counts as a document without a list, whereas the text below is refused as
    // NotObject.
    QTest::newRow("null root") << QByteArray("null") << int(R::Ok) << false << QStringList();
    QTest::newRow("string root") << QByteArray(R"("qrcode data")") << int(R::NotObject) << false
                                 << QStringList();
    QTest::newRow("not json") << QByteArray("{'a'}") << int(R::NotJson) << false << QStringList();
}

void tst_QrDoc::qrList()
{
    QFETCH(QByteArray, doc);
    QFETCH(int, result);
    QFETCH(bool, hasList);
    QFETCH(QStringList, entries);

    const documents::qr::QrList list = documents::qr::readQrList(doc.constData(), doc.size());
    QCOMPARE(int(list.result), result);
    QCOMPARE(list.hasList, hasList);
    QStringList got;
    for (const auto& e : list.entries)
        got << (e.ok ? QStringList { e.name, e.st, e.et, e.qr }.join('|') : QStringLiteral("!"));
    QCOMPARE(got, entries);
}

QTEST_APPLESS_MAIN(tst_QrDoc)
#include "tst_QrDoc.moc"
