// Where the window and the dialogs sit on the screen: the window's size on
// screens smaller than it (its panels then scroll), and a dialog's place
// beside the hint panel.

#include "TestUtil.h"
#include "app/Look.h"
#include "app/MainWindow.h"

#include <QDialog>
#include <QGroupBox>
#include <QScreen>
#include <QScrollArea>
#include <QtTest>

namespace {

const QSize kWindow(1358, 907);
const QMargins kNoFrame;
const QMargins kFrame(2, 30, 2, 2);
constexpr int kBar = 15;

} // namespace

Q_DECLARE_METATYPE(QMargins)

class tst_Look : public QObject
{
    Q_OBJECT

private slots:
    void windowSize_data();
    void windowSize();
    void dialogPosition_data();
    void dialogPosition();
    void dialogClearOfPanel();
    void smallScreenScrolls();
};

void tst_Look::windowSize_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("fits") << QRect(0, 0, 1600, 1000) << kFrame << kWindow;
    QTest::newRow("fits exactly") << QRect(0, 0, 1358, 907) << kNoFrame << kWindow;
    QTest::newRow("fits only without the frame")
        << QRect(0, 0, 1358, 907) << kFrame << QSize(1354, 875);
    // 768 high: a vertical bar, whose width then no longer fits 1366 either.
    QTest::newRow("1366 x 768 laptop") << QRect(0, 0, 1366, 768) << kFrame << QSize(1362, 736);
    QTest::newRow("panel above the free area")
        << QRect(0, 28, 1600, 872) << kNoFrame << QSize(kWindow.width() + kBar, 872);
    QTest::newRow("too narrow only")
        << QRect(0, 0, 1280, 1024) << kNoFrame << QSize(1280, kWindow.height() + kBar);
    QTest::newRow("one pixel short")
        << QRect(0, 0, 1600, 906) << kNoFrame << QSize(kWindow.width() + kBar, 906);
}

void tst_Look::windowSize()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, expected);
    QCOMPARE(look::windowSize(kWindow, available, frame, kBar), expected);
}

void tst_Look::dialogPosition_data()
{
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected");

    // The window at (100, 50), centre (778, 503); its hint panel on the right
    // (x 1084 to 1413, y 330 to 579), as laid out; 976 px left of it.
    const QRect screen(0, 0, 1920, 1080);
    QTest::newRow("centred over the image panel")
        << QSize(730, 600) << screen << QPoint(100 + (976 - 730) / 2, 503 - 300);
    QTest::newRow("wider than the image panel: ends left of the hint")
        << QSize(1000, 320) << screen << QPoint(1084 - 8 - 1000, 503 - 160);
    QTest::newRow("no room beside the hint: above it")
        << QSize(1200, 320) << QRect(50, 0, 1870, 1080) << QPoint(778 - 600, 330 - 8 - 320);
    QTest::newRow("no room left: right of the hint")
        << QSize(400, 320) << QRect(1000, 0, 920, 1080) << QPoint(1414 + 8, 503 - 160);
    QTest::newRow("held in the free area")
        << QSize(300, 185) << QRect(0, 0, 1920, 400) << QPoint(100 + (976 - 300) / 2, 400 - 185);
    QTest::newRow("no room anywhere: centred over the window")
        << QSize(1800, 1000) << screen << QPoint(0, 503 - 500);
}

void tst_Look::dialogPosition()
{
    QFETCH(QSize, dialog);
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);
    const QRect window(QPoint(100, 50), kWindow);
    const QRect hint(1084, 330, 330, 250);
    const QPoint at = look::dialogPosition(dialog, hint, window, available);
    QCOMPARE(at, expected);
}

// A real dialog moved by placeClearOf() before it is shown stays where it
// was put and leaves the panel uncovered.
void tst_Look::dialogClearOfPanel()
{
    QWidget window;
    window.setFixedSize(600, 400);
    auto* panel = new QGroupBox(&window);
    panel->setGeometry(420, 100, 170, 200);
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QDialog dialog(&window);
    dialog.setFixedSize(300, 200);
    look::placeClearOf(&dialog, panel);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect onScreen = dialog.frameGeometry();
    const QRect kept(panel->mapToGlobal(QPoint(0, 0)), panel->size());
    QVERIFY2(!onScreen.intersects(kept),
        qPrintable(QStringLiteral("dialog at %1,%2").arg(onScreen.x()).arg(onScreen.y())));
    QVERIFY(window.screen()->availableGeometry().contains(onScreen));
}

// The offscreen screen (800 x 600) is smaller than the window: the window
// takes the free area and its fixed content scrolls.
void tst_Look::smallScreenScrolls()
{
    MainWindow window;
    const QRect available = window.screen()->availableGeometry();
    QVERIFY(available.width() < kWindow.width());
    auto* scroll = testutil::child<QScrollArea>(&window, "windowScroll");
    QVERIFY(scroll->widget()->width() > available.width());
    QVERIFY(window.width() <= available.width());
    QVERIFY(window.height() <= available.height());
    QCOMPARE(window.minimumSize(), window.maximumSize());
    // Every panel is inside the scrolled content.
    for (const char* panel : { "connGroup", "hintGroup", "videoCtrlGroup", "userOpGroup" })
        QVERIFY(scroll->widget()->isAncestorOf(testutil::child<QWidget>(&window, panel)));
}

QTEST_MAIN(tst_Look)
#include "tst_Look.moc"
