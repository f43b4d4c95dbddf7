// Record lines and the record-file list reader, without a window.

#include "RecordPages.h"
#include "documents/RecordDoc.h"

#include <QtTest>

// Checks three independent helpers for stored records: the text line made from one binary record,
// the arithmetic that picks which records of a page are shown, and the reader of the JSON list of
// record files. Each runs as a data table and a slot that fetches one row and compares.
// testrec::record builds the binary input, and the page rows are plain numbers, so no terminal or
// page buffer is needed. Skipped list elements are turned into a marker before the comparison,
// which keeps their position visible.
class tst_RecordDoc : public QObject
{
    Q_OBJECT

private slots:
    void recordLine_data();
    void recordLine();
    void pageWindow_data();
    void pageWindow();
    void recordFiles_data();
    void recordFiles();
};

void tst_RecordDoc::recordLine_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<quint32>("index");
    QTest::addColumn<QString>("line");

    using testrec::record;
    QTest::newRow("palm") << record(0, "1001", "Alice", "2023-09-01 08:00:01", "in") << 0u
                          << "Index0: (1001, Alice, Palm, 2023-09-01 08:00:01, in)";
    QTest::newRow("card, large index")
        << record(1, "7", "", "t", "out") << 3499u << "Index3499: (7, , Card, t, out)";
    // Kinds 2 and 255 have no word: the place between the commas stays empty, and the later fields
    // do not move up.
    QTest::newRow("other kind is empty")
        << record(2, "a", "b", "c", "d") << 5u << "Index5: (a, b, , c, d)";
    QTest::newRow("kind 255") << record(255, "a", "b", "c", "d") << 1u << "Index1: (a, b, , c, d)";
    // Full fields without a zero byte end with their field, not the next one.
    QTest::newRow("full fields") << record(
        0, QByteArray(16, 'A'), QByteArray(16, 'B'), QByteArray(32, 'C'), QByteArray(32, 'D'))
                                 << 2u
                                 << QString("Index2: (%1, %2, Palm, %3, %4)")
                                        .arg(QString(16, 'A'), QString(16, 'B'), QString(32, 'C'),
                                            QString(32, 'D'));
    // The line is plain text: neither the tags nor the entity are escaped or decoded.
    QTest::newRow("utf-8 and markup") << record(1, "张三", "<b>x</b>", "&amp;", "门") << 9u
                                      << "Index9: (张三, <b>x</b>, Card, &amp;, 门)";
}

void tst_RecordDoc::recordLine()
{
    QFETCH(QByteArray, record);
    QFETCH(quint32, index);
    QFETCH(QString, line);
    // The record is the last thing in its buffer, so reading past it would be caught by ASan.
    const QByteArray exact(record.constData(), record.size());
    QCOMPARE(documents::records::recordLine(exact.constData(), index), line);
}

void tst_RecordDoc::pageWindow_data()
{
    QTest::addColumn<quint32>("count");
    QTest::addColumn<quint32>("bytes");
    QTest::addColumn<quint32>("held");
    QTest::addColumn<quint32>("first");

    QTest::newRow("empty") << 0u << 0u << 0u << 0u;
    QTest::newRow("fewer than 100") << 42u << 4200u << 42u << 0u;
    QTest::newRow("exactly 100") << 100u << 10000u << 100u << 0u;
    // The window is the last 100 records held: 250 - 100 = 150. With 100 or fewer it starts at 0.
    QTest::newRow("250") << 250u << 25000u << 250u << 150u;
    QTest::newRow("3000") << 3000u << 300000u << 3000u << 2900u;
    // A record takes 100 bytes, so 250 bytes hold two whole ones; the half is not counted,
    // whatever the count claims.
    QTest::newRow("count beyond the bytes") << 5u << 250u << 2u << 0u;
    // Here the count is the smaller side: 1000 bytes could hold ten records, yet just the
    // announced two are taken.
    QTest::newRow("extra bytes ignored") << 2u << 1000u << 2u << 0u;
}

void tst_RecordDoc::pageWindow()
{
    QFETCH(quint32, count);
    QFETCH(quint32, bytes);
    QFETCH(quint32, held);
    QFETCH(quint32, first);
    QCOMPARE(documents::records::recordsInPage(count, bytes), held);
    // Fed with the expected number, not with the result above, so each function is judged on its
    // own.
    QCOMPARE(documents::records::firstShown(held), first);
}

void tst_RecordDoc::recordFiles_data()
{
    using R = documents::listdoc::Result;
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("hasList");
    // Shown texts; "!" marks an element that is skipped.
    QTest::addColumn<QStringList>("items");

    // Scalars are shown as their text; null gives an empty text but still counts as read, unlike
    // the nested elements below.
    QTest::newRow("texts and scalars")
        << QByteArray(R"({"record_files":["2023_9.db", 7, true, null, 1.5],"x":1})") << int(R::Ok)
        << true << QStringList { "2023_9.db", "7", "true", "", "1.5" };
    QTest::newRow("empty array") << QByteArray(R"({"record_files":[]})") << int(R::Ok) << true
                                 << QStringList();
    QTest::newRow("nested elements skipped")
        << QByteArray(R"({"record_files":["a",[1],{"b":2},"c"]})") << int(R::Ok) << true
        << QStringList { "a", "!", "!", "c" };
    QTest::newRow("member missing")
        << QByteArray(R"({"files":["a"]})") << int(R::Ok) << false << QStringList();
    QTest::newRow("member not an array")
        << QByteArray(R"({"record_files":"a"})") << int(R::Ok) << false << QStringList();
    // Null passes as a document without a list, while the array and number roots below are refused
    // as NotObject.
    QTest::newRow("null root") << QByteArray("null") << int(R::Ok) << false << QStringList();
    QTest::newRow("array root") << QByteArray(R"(["a"])") << int(R::NotObject) << false
                                << QStringList();
    QTest::newRow("number root") << QByteArray("12") << int(R::NotObject) << false << QStringList();
    QTest::newRow("not json") << QByteArray("{\"record_files\":[") << int(R::NotJson) << false
                              << QStringList();
    // No bytes at all is a parse failure, not an empty list.
    QTest::newRow("empty") << QByteArray() << int(R::NotJson) << false << QStringList();
}

void tst_RecordDoc::recordFiles()
{
    QFETCH(QByteArray, doc);
    QFETCH(int, result);
    QFETCH(bool, hasList);
    QFETCH(QStringList, items);

    const documents::records::RecordFileList list
        = documents::records::readRecordFiles(doc.constData(), doc.size());
    QCOMPARE(int(list.result), result);
    QCOMPARE(list.hasList, hasList);
    QStringList got;
    for (const auto& item : list.items)
        got << (item.ok ? item.text : QStringLiteral("!"));
    QCOMPARE(got, items);
}

QTEST_APPLESS_MAIN(tst_RecordDoc)
#include "tst_RecordDoc.moc"
