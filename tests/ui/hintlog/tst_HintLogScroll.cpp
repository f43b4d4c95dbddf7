// Where the view of a log stays when a line is added: at the end for a reader
// who was there, where it was for one who scrolled up.
#include "ui/hintlog/HintLog.h"

#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

class tst_HintLogScroll : public QObject
{
    Q_OBJECT

private slots:
    void newLineKeepsOrFollowsView_data();
    void newLineKeepsOrFollowsView();
};

void tst_HintLogScroll::newLineKeepsOrFollowsView_data()
{
    QTest::addColumn<bool>("many"); // appendLines instead of append
    QTest::addColumn<int>("from"); // -1: at the end, else the scroll value
    QTest::addColumn<bool>("follows");

    QTest::newRow("one line, at the end") << false << -1 << true;
    QTest::newRow("one line, at the top") << false << 0 << false;
    QTest::newRow("one line, in the middle") << false << 40 << false;
    QTest::newRow("many lines, at the end") << true << -1 << true;
    QTest::newRow("many lines, at the top") << true << 0 << false;
}

void tst_HintLogScroll::newLineKeepsOrFollowsView()
{
    QFETCH(bool, many);
    QFETCH(int, from);
    QFETCH(bool, follows);

    // The hint panel's size; enough lines that the view scrolls.
    QTextEdit log;
    log.setFixedSize(320, 200);
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    QStringList first;
    for (int i = 0; i < 60; ++i)
        first << QString("line %1").arg(i);
    hintlog::appendLines(&log, first);
    QScrollBar* bar = log.verticalScrollBar();
    QVERIFY(bar->maximum() > 40);
    QCOMPARE(bar->value(), bar->maximum());

    if (from >= 0)
        bar->setValue(from);
    const int before = bar->maximum();
    if (many)
        hintlog::appendLines(&log, { "new 1", "new 2", "new 3" });
    else
        hintlog::append(&log, "new");
    QVERIFY(bar->maximum() > before);
    if (follows)
        QCOMPARE(bar->value(), bar->maximum());
    else
        QCOMPARE(bar->value(), from);
}

QTEST_MAIN(tst_HintLogScroll)
#include "tst_HintLogScroll.moc"
