// The height bound of a log: once it is past kLogHeightLimit, one removal
// takes its oldest quarter by height, whatever the lines' heights, and more
// only where one edit took the log further past the bound.

#include "ui/hintlog/HintLog.h"

#include <QAbstractTextDocumentLayout>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

class tst_HintLogTrim : public QObject
{
    Q_OBJECT

private slots:
    void removesAQuarterOfTheHeight_data();
    void removesAQuarterOfTheHeight();
};

void tst_HintLogTrim::removesAQuarterOfTheHeight_data()
{
    QTest::addColumn<int>("batch"); // lines per edit: 1 through append, more through appendLines
    QTest::addColumn<int>("oldRows"); // rows of each line in the older half of the bound

    QTest::newRow("one line at a time") << 1 << 1;
    QTest::newRow("10 lines at a time") << 10 << 1;
    // A quarter of the height is then an eighth of the lines.
    QTest::newRow("older lines four rows tall") << 1 << 4;
    // 500 lines of 2 300 pixels take the log up to 1.2 million pixels past
    // the bound in one edit.
    QTest::newRow("one edit far past the bound") << 500 << 1;
}

void tst_HintLogTrim::removesAQuarterOfTheHeight()
{
    QFETCH(int, batch);
    QFETCH(int, oldRows);

    // A large font reaches the bound in a few thousand lines; one row a line.
    QTextEdit log;
    QFont big = log.font();
    big.setPixelSize(2000);
    log.setFont(big);
    log.setLineWrapMode(QTextEdit::NoWrap);
    log.resize(320, 200);
    log.setUndoRedoEnabled(false);
    const QTextDocument* doc = log.document();
    const auto height = [doc] { return doc->documentLayout()->documentSize().height(); };

    int n = 0;
    QStringList rows;
    for (int r = 1; r < oldRows; ++r)
        rows << QStringLiteral("row");
    const QString older = rows.join(QChar::LineSeparator);
    while (height() < hintlog::kLogHeightLimit / 2)
        hintlog::append(&log, older + QString::number(n++));

    qreal perLine = 0; // of the newer lines, one row each
    for (;;) {
        QStringList lines;
        for (int i = 0; i < batch; ++i)
            lines << QString::number(n++);
        const qreal before = height();
        const int blocksBefore = doc->blockCount();
        if (batch == 1)
            hintlog::append(&log, lines.first());
        else
            hintlog::appendLines(&log, lines);
        if (doc->blockCount() == blocksBefore + batch) {
            perLine = (height() - before) / batch;
            QVERIFY(height() <= hintlog::kLogHeightLimit);
            continue;
        }
        QVERIFY(perLine > 1000);
        const qreal untrimmed = before + perLine * batch;
        QVERIFY(untrimmed > hintlog::kLogHeightLimit);
        const double removed = 1 - height() / untrimmed;
        const double expected = qMax(0.25, 1 - hintlog::kLogHeightLimit * 3 / 4 / untrimmed);
        // Within a line's height: the line across the cut goes too.
        QVERIFY2(removed > expected - 0.001 && removed < expected + 0.005,
            qPrintable(QStringLiteral("%1 % of the height removed, %2 % expected, %3 of %4 lines")
                           .arg(100 * removed, 0, 'f', 2)
                           .arg(100 * expected, 0, 'f', 2)
                           .arg(blocksBefore + batch - doc->blockCount())
                           .arg(blocksBefore + batch)));
        // The newest lines stay, up to the last one.
        QCOMPARE(doc->lastBlock().text(), lines.last());
        return;
    }
}

QTEST_MAIN(tst_HintLogTrim)
#include "tst_HintLogTrim.moc"
