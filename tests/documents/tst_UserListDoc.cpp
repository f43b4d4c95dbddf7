// The user-list document reader: the lines it yields for well-formed
// documents and for members of unexpected JSON types.

#include "documents/UserListDoc.h"
#include "wire/LineBounds.h"

#include <QtTest>

// Feeds JSON documents to readUserList and compares what it returns: the finished text lines and
// the parsed users. The parsed flag tells whether the bytes were JSON; a wrong shape still counts
// as parsed and is reported in a line. In counts one member goes through the JSON types, values
// checks the stored fields, and longListIsCut builds lists around the entry limit. The lines slot
// compares the whole list in order, so a changed wording or an added notice shows up there.
class tst_UserListDoc : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void counts_data();
    void counts();
    void values();
    void longListIsCut_data();
    void longListIsCut();
};

void tst_UserListDoc::lines_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one user") << QByteArray(
        R"({"user_list":[{"id":7,"card_id":123,"user_name":"Ann",)"
        R"("vein_cnt":2,"print_cnt":1}]})")
                              << true
                              << QStringList { "User count：1",
                                     "UID:7, username: Ann, feature count:3" };
    QTest::newRow("id as text, counts missing, UTF-8 name")
        << QByteArray(R"({"user_list":[{"id":"A-9","user_name":"王芳"}]})") << true
        << QStringList { "User count：1", "UID:A-9, username: 王芳, feature count:0" };
    // The %1 inside the name has to survive: filling the line by chained arg() calls would replace
    // a marker that came in with an earlier value.
    QTest::newRow("markup and placeholders stay text")
        << QByteArray(R"({"user_list":[{"id":"%2","user_name":"<b>x</b> %1"}]})") << true
        << QStringList { "User count：1", "UID:%2, username: <b>x</b> %1, feature count:0" };
    // An empty array still gets its count line; the missing member below gives no line at all.
    QTest::newRow("empty list") << QByteArray(R"({"user_list":[]})") << true
                                << QStringList { "User count：0" };
    QTest::newRow("no user_list") << QByteArray(R"({"users":[]})") << true << QStringList {};
    QTest::newRow("not JSON") << QByteArray("{\"user_list\":[") << false << QStringList {};
    QTest::newRow("empty reply") << QByteArray() << false << QStringList {};
    QTest::newRow("root is an array")
        << QByteArray("[1,2]") << true
        << QStringList { "The user list document is not a JSON object; no users shown." };
    QTest::newRow("user_list is an object")
        << QByteArray(R"({"user_list":{"id":1}})") << true
        << QStringList { "The \"user_list\" member is not an array; no users shown." };
    // Notices come before the line of the user they belong to. For user 1 the text "2" counts as 0
    // and 1.5 as 1, which makes 1; user 2 shows true as text and null as empty, without a notice.
    QTest::newRow("wrong member types")
        << QByteArray(R"({"user_list":[{"id":[1],"user_name":{"a":1},"vein_cnt":"2",)"
                      R"("print_cnt":1.5},{"id":true,"user_name":null,"vein_cnt":1}]})")
        << true
        << QStringList { "User count：2", "User 1: \"id\" is not a number or text; shown empty.",
               "User 1: \"user_name\" is not a number or text; shown empty.",
               "User 1: \"vein_cnt\" is not an integer; counted as 0.",
               "UID:, username: , feature count:1", "UID:true, username: , feature count:1" };
    // The number entry is included in the count line, and numbering starts at 1, so the skipped
    // entry is User 1.
    QTest::newRow("entry not an object")
        << QByteArray(R"({"user_list":[3,{"id":4}]})") << true
        << QStringList { "User count：2", "User 1: the entry is not a JSON object; skipped.",
               "UID:4, username: , feature count:0" };
    // The two counts add up to 2^63, one more than a signed 64-bit integer holds, so the sum must
    // not be made in that type.
    QTest::newRow("counts at the integer limit")
        << QByteArray(R"({"user_list":[{"id":1,"vein_cnt":9223372036854775807,"print_cnt":1}]})")
        << true
        << QStringList { "User count：1", "UID:1, username: , feature count:9223372036854775808" };
}

void tst_UserListDoc::counts_data()
{
    QTest::addColumn<QByteArray>("value"); // of "vein_cnt"; "print_cnt" is 0
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("line"); // "is not an integer; counted as 0."

    QTest::newRow("null") << QByteArray("null") << 0LL << false;
    QTest::newRow("true") << QByteArray("true") << 1LL << false;
    QTest::newRow("false") << QByteArray("false") << 0LL << false;
    // Fractions are cut toward zero: 2.9 gives 2, and -2.9 gives -2, not -3.
    QTest::newRow("fraction") << QByteArray("2.9") << 2LL << false;
    QTest::newRow("negative fraction") << QByteArray("-2.9") << -2LL << false;
    QTest::newRow("exponent") << QByteArray("3e2") << 300LL << false;
    // The cast matters because INT64_MIN may have type long, while the column accepts exactly
    // qint64.
    QTest::newRow("lowest") << QByteArray("-9223372036854775808") << qint64(INT64_MIN) << false;
    // One past the largest value, 9223372036854775807: counted as 0 with a notice instead of
    // wrapping or being clamped.
    QTest::newRow("above the 64-bit range") << QByteArray("9223372036854775808") << 0LL << true;
    QTest::newRow("huge fraction") << QByteArray("1e300") << 0LL << true;
    QTest::newRow("text") << QByteArray("\"2\"") << 0LL << true;
    QTest::newRow("array") << QByteArray("[2]") << 0LL << true;
    QTest::newRow("object") << QByteArray("{\"n\":2}") << 0LL << true;
}

void tst_UserListDoc::counts()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, count);
    QFETCH(bool, line);
    const QByteArray doc = R"({"user_list":[{"id":1,"print_cnt":0,"vein_cnt":)" + value + "}]}";
    const documents::userlist::UserList list
        = documents::userlist::readUserList(doc.constData(), doc.size());
    QCOMPARE(list.users.size(), 1);
    QCOMPARE(list.users[0].veinCnt, count);
    QCOMPARE(list.lines.contains("User 1: \"vein_cnt\" is not an integer; counted as 0."), line);
    QCOMPARE(list.lines.last(), QString("UID:1, username: , feature count:%1").arg(count));
}

void tst_UserListDoc::lines()
{
    QFETCH(QByteArray, doc);
    QFETCH(bool, parsed);
    QFETCH(QStringList, lines);
    const documents::userlist::UserList list
        = documents::userlist::readUserList(doc.constData(), doc.size());
    QCOMPARE(list.parsed, parsed);
    QCOMPARE(list.lines, lines);
}

void tst_UserListDoc::values()
{
    // Only the given byte range is read: what follows it is not part of the document.
    const QByteArray doc = R"({"user_list":[{"id":7,"card_id":"0012","user_name":"Ann"}]}garbage)";
    // The length passed ends at the last closing brace; a reader that went on to the terminating
    // zero would meet the trailing word and fail to parse.
    const documents::userlist::UserList list
        = documents::userlist::readUserList(doc.constData(), doc.indexOf("garbage"));
    QVERIFY(list.parsed);
    QCOMPARE(list.users.size(), 1);
    QCOMPARE(list.users[0].id, QString("7"));
    QCOMPARE(list.users[0].cardId, QString("0012"));
    QCOMPARE(list.users[0].userName, QString("Ann"));
}

void tst_UserListDoc::longListIsCut_data()
{
    QTest::addColumn<int>("users");
    QTest::newRow("at the bound") << wire::kEntryLimit;
    QTest::newRow("one past") << wire::kEntryLimit + 1;
    // 215 000 entries of two bytes each, as a hostile terminal sent them.
    QTest::newRow("215 000") << 215000;
}

void tst_UserListDoc::longListIsCut()
{
    QFETCH(int, users);
    QByteArray doc = R"({"user_list":[)";
    for (int i = 0; i < users; ++i)
        doc += i ? ",0" : "0";
    doc += "]}";

    const documents::userlist::UserList list
        = documents::userlist::readUserList(doc.constData(), doc.size());
    const int shown = qMin(users, wire::kEntryLimit);
    // One count line, one notice for each entry up to the limit, and a closing line if something
    // was cut: 20001 entries give 1 + 20000 + 1 = 20002 lines.
    QCOMPARE(list.lines.size(), 1 + shown + (users > shown ? 1 : 0));
    QCOMPARE(list.lines.first(), QString("User count：%1").arg(users));
    QCOMPARE(list.lines.at(shown),
        QString("User %1: the entry is not a JSON object; skipped.").arg(shown));
    // The 20000 in this text is a literal; a change of kEntryLimit has to be matched here. For
    // 215000 entries the line says 195000.
    if (users > shown)
        QCOMPARE(list.lines.last(),
            QString("%1 more entries were left out; only the first 20000 are shown.")
                .arg(users - shown));
}

QTEST_MAIN(tst_UserListDoc)
#include "tst_UserListDoc.moc"
