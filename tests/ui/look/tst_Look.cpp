// Where the window and the dialogs sit on the screen: the window's size on
// screens smaller than it (its panels then scroll), and a dialog's place
// beside the hint panel.

#include "TestUtil.h"
#include "app/MainWindow.h"
#include "ui/look/AppLook.h"

#include <QDialog>
#include <QGroupBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

const QSize kWindow(1358, 907);
const QMargins kNoFrame;
const QMargins kFrame(2, 30, 2, 2);
constexpr int kBar = 15;
constexpr int kGive = 18; // the panels' side margins

} // namespace

Q_DECLARE_METATYPE(QMargins)

class tst_Look : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { look::applyAppFont(); }
    void fitWindow_data();
    void fitWindow();
    void dialogPosition_data();
    void dialogPosition();
    void dialogClearOfPanel();
    void smallScreenScrolls();
    void opensOnConnect_data();
    void opensOnConnect();
};

void tst_Look::fitWindow_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("contentWidth");

    const int w = kWindow.width();
    QTest::newRow("fits") << QRect(0, 0, 1600, 1000) << kFrame << kWindow << w;
    QTest::newRow("fits exactly") << QRect(0, 0, 1358, 907) << kNoFrame << kWindow << w;
    // 768 high: a vertical bar, which the side margins make room for.
    QTest::newRow("1366 x 768 laptop")
        << QRect(0, 0, 1366, 768) << kFrame << QSize(1362, 736) << 1362 - kBar;
    QTest::newRow("margins short of the bar: scrolls across")
        << QRect(0, 0, 1358, 907) << kFrame << QSize(1354, 875) << w;
    QTest::newRow("panel above the free area")
        << QRect(0, 28, 1600, 872) << kNoFrame << QSize(w + kBar, 872) << w;
    QTest::newRow("too narrow only")
        << QRect(0, 0, 1280, 1024) << kNoFrame << QSize(1280, kWindow.height() + kBar) << w;
    QTest::newRow("a few pixels too narrow: margins give way")
        << QRect(0, 0, 1350, 1000) << kNoFrame << QSize(1350, kWindow.height()) << 1350;
    QTest::newRow("one pixel short")
        << QRect(0, 0, 1600, 906) << kNoFrame << QSize(w + kBar, 906) << w;
}

void tst_Look::fitWindow()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, window);
    QFETCH(int, contentWidth);
    const look::WindowFit fit = look::fitWindow(kWindow, kGive, available, frame, kBar);
    QCOMPARE(fit.window, window);
    QCOMPARE(fit.content, QSize(contentWidth, kWindow.height()));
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

void tst_Look::opensOnConnect_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("acrossFits"); // the width fits but for a vertical bar

    QTest::newRow("1366 x 768") << QRect(0, 0, 1366, 768) << true;
    QTest::newRow("1366 x 768, panel on top") << QRect(0, 27, 1366, 741) << true;
    QTest::newRow("1362 x 768: exactly the width") << QRect(0, 0, 1362, 768) << true;
    QTest::newRow("1440 x 900") << QRect(0, 0, 1440, 900) << true;
    QTest::newRow("1280 x 1024") << QRect(0, 0, 1280, 1024) << false;
    QTest::newRow("1280 x 720") << QRect(0, 0, 1280, 720) << false;
    QTest::newRow("1024 x 600") << QRect(0, 0, 1024, 600) << false;
    QTest::newRow("1600 x 1000: fits") << QRect(0, 0, 1600, 1000) << true;
}

// Whatever the screen, the window opens with Device Connect in sight, and no
// horizontal bar scrolls a few pixels where only the vertical one is short.
void tst_Look::opensOnConnect()
{
    QFETCH(QRect, available);
    QFETCH(bool, acrossFits);
    MainWindow window;
    window.fitInto(available);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect room(QPoint(), available.marginsRemoved(look::kFrameAllowance).size());
    QVERIFY(room.contains(QRect(QPoint(), window.size())));

    auto* conn = testutil::child<QWidget>(&window, "connGroup");
    auto* scroll = window.findChild<QScrollArea*>("windowScroll");
    if (!scroll) {
        QCOMPARE(window.size(), window.centralWidget()->sizeHint());
        return;
    }
    const QWidget* view = scroll->viewport();
    const QRect shown(conn->mapTo(view, QPoint(0, 0)), conn->size());
    QVERIFY2(view->rect().contains(shown),
        qPrintable(QStringLiteral("Device Connect at %1,%2 %3x%4 in a view of %5x%6")
                       .arg(shown.x())
                       .arg(shown.y())
                       .arg(shown.width())
                       .arg(shown.height())
                       .arg(view->width())
                       .arg(view->height())));
    if (acrossFits) {
        const QScrollBar* across = scroll->horizontalScrollBar();
        QVERIFY2(!across->isVisible() || across->maximum() == 0,
            qPrintable(QStringLiteral("the horizontal bar scrolls %1 px").arg(across->maximum())));
    }
}

QTEST_MAIN(tst_Look)
#include "tst_Look.moc"
