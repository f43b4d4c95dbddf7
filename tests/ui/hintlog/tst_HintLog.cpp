// The hint-log writer: plain text only, a line's bound, and the oldest lines
// dropped past the height that Qt lays out in time.

#include "TestUtil.h"
#include "ui/hintlog/HintLog.h"

#include <QAbstractTextDocumentLayout>
#include <QTextEdit>
#include <QtTest>

class tst_HintLog : public QObject
{
    Q_OBJECT

private slots:
    void hintLogIsPlainText();
    void hintLogBoundsALine_data();
    void hintLogBoundsALine();
    void hintLogDropsOldestPastHeight();
};

void tst_HintLog::hintLogIsPlainText()
{
    QTextEdit edit;
    hintlog::append(&edit, "<img src=x> <b>bold</b>");
    hintlog::append(&edit, "second & <i>line</i>\nwith a break");
    QCOMPARE(testutil::lines(&edit),
        (QStringList { "<img src=x> <b>bold</b>", "second & <i>line</i>", "with a break" }));
    QVERIFY(!edit.toHtml().contains("<b>"));
    QVERIFY(!edit.toHtml().contains("<img"));

    // Many lines at once: the same plain lines, after what was there, and
    // into an empty log without a leading empty line.
    hintlog::appendLines(&edit, { "<b>third</b>", "fourth" });
    QCOMPARE(testutil::lines(&edit).mid(3), (QStringList { "<b>third</b>", "fourth" }));
    QVERIFY(!edit.toHtml().contains("<b>"));
    QTextEdit empty;
    hintlog::appendLines(&empty, { "only", "two" });
    QCOMPARE(testutil::lines(&empty), (QStringList { "only", "two" }));
}

void tst_HintLog::hintLogBoundsALine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");

    const int limit = wire::kLineLimit;
    const QString full(limit, 'x');
    const QString note = " … [%1 more characters not shown]";
    QTest::newRow("at the limit") << full << full;
    QTest::newRow("one past") << full + 'y' << full + note.arg(1);
    QTest::newRow("1 MiB unbroken")
        << QString(1 << 20, 'z') << QString(limit, 'z') + note.arg((1 << 20) - limit);
    // A character outside the BMP across the cut is left out whole.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("surrogate pair at the cut")
        << QString(limit - 1, 'a') + pair + "b" << QString(limit - 1, 'a') + note.arg(3);
}

void tst_HintLog::hintLogBoundsALine()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);

    QTextEdit one;
    hintlog::append(&one, line);
    QCOMPARE(one.toPlainText(), shown);
    QTextEdit many;
    hintlog::appendLines(&many, { "before", line, "after" });
    QCOMPARE(testutil::lines(&many), (QStringList { "before", shown, "after" }));
}

// Past the height where one more line would take Qt minutes to lay out, the
// oldest lines go, a quarter at a time. A large font reaches it in a few
// thousand lines.
void tst_HintLog::hintLogDropsOldestPastHeight()
{
    QTextEdit edit;
    QFont big = edit.font();
    big.setPixelSize(2000);
    edit.setFont(big);
    edit.setLineWrapMode(QTextEdit::NoWrap); // one row a line, whatever its width
    edit.resize(320, 200);
    edit.show();
    const QAbstractTextDocumentLayout* layout = edit.document()->documentLayout();
    QStringList batch;
    for (int i = 0; i < 1000; ++i)
        batch << QString::number(i);
    hintlog::appendLines(&edit, batch);
    const qreal perLine = layout->documentSize().height() / 1000;
    QVERIFY(perLine > 1000);
    const int fit = int(hintlog::kLogHeightLimit / perLine);
    int appended = 1000;
    while (appended < fit) {
        hintlog::append(&edit, QString::number(appended++));
        QCOMPARE(edit.document()->blockCount(), appended); // nothing goes before the limit
    }
    hintlog::append(&edit, QString::number(appended++));
    QVERIFY(layout->documentSize().height() <= hintlog::kLogHeightLimit * 3 / 4);
    const QStringList lines = testutil::lines(&edit);
    QVERIFY(lines.size() < fit * 3 / 4 + 1);
    // The newest lines stay, in order, up to the last one.
    QCOMPARE(lines.last(), QString::number(appended - 1));
    QCOMPARE(lines.first().toInt(), appended - lines.size());
}

QTEST_MAIN(tst_HintLog)
#include "tst_HintLog.moc"
