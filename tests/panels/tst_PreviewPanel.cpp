// Image preview and capture in the main window: the four toggles with their
// captions and states, a failed exchange, the stop on reconnect and
// disconnect, the guard against ticks inside another command's wait, the
// pixel read-out, what a frame repaints, and the PNG and RAW saves.

#include "Modal.h"
#include "PanelFixture.h"
#include "app/panels/ImageCapture.h"
#include "app/panels/ImgLabel.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace panelstest;

namespace {

const char* const kToggles[] = { "showRgbBtn", "showIrBtn", "showMixBtn", "getTofDistBtn" };

QString imgDir()
{
    return QCoreApplication::applicationDirPath() + "/img";
}

} // namespace

class tst_PreviewPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startState();
    void toggleRunFailRestart_data();
    void toggleRunFailRestart();
    void stopOnReconnectOrDisconnect_data();
    void stopOnReconnectOrDisconnect();
    void tickInsideAnotherCommandIsSkipped();
    void jointFrameAndReadout();
    void framesRepaintOnlyTheViews();
    void pngSaves();
    void rawSaves_data();
    void rawSaves();

private:
    // One joint frame of pattern(1) and pattern(2); the terminal then closes,
    // so the preview ends with its failure line.
    void runJointFrame();
    // What the view paints at `p`.
    int viewGrey(const char* view, QPoint p) const
    {
        return qGray(m_w.child<ImgLabel>(view)->grab().toImage().pixel(p));
    }
    void moveOver(const char* view, QPoint p)
    {
        auto* label = m_w.child<ImgLabel>(view);
        QMouseEvent move(QEvent::MouseMove, p, label->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(label, &move);
    }
    QString readout() const { return m_w.child<QLabel>("pixLabel")->text(); }

    ConnectedWindow m_w;
};

void tst_PreviewPanel::init()
{
    QDir(imgDir()).removeRecursively();
    QVERIFY(m_w.open());
}

void tst_PreviewPanel::cleanup()
{
    m_w.close();
    QDir(imgDir()).removeRecursively();
    QCOMPARE(testutil::pendingModalAnswers(), 0);
}

void tst_PreviewPanel::runJointFrame()
{
    m_w.term->enqueue(rawReply(pattern(1) + pattern(2), true));
    m_w.click("showMixBtn");
    QTRY_VERIFY_WITH_TIMEOUT(m_w.lines().contains("Image acquisition failed."), 5000);
    m_w.log()->clear();
}

void tst_PreviewPanel::startState()
{
    for (const char* view : { "rgbImgLabel", "irImgLabel" }) {
        QCOMPARE(m_w.child<ImgLabel>(view)->size(), QSize(480, 640));
        QCOMPARE(
            QColor(m_w.child<ImgLabel>(view)->pixmap(Qt::ReturnByValue).toImage().pixel(240, 320)),
            QColor(Qt::lightGray));
    }
    QCOMPARE(readout(), QString("Pix(X, Y): value"));
    moveOver("rgbImgLabel", QPoint(10, 20));
    QCOMPARE(readout(), QString("Pix(X, Y): value"));
    QCOMPARE(m_w.button("getTofDistBtn")->parentWidget(), m_w.child<QGroupBox>("userOpGroup"));
}

void tst_PreviewPanel::toggleRunFailRestart_data()
{
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<QString>("idle");
    QTest::addColumn<QString>("running");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("frameLine");
    QTest::addColumn<QString>("failLine");

    QTest::newRow("palmprint") << "showRgbBtn"
                               << "Palmprint Preview"
                               << "Stop Collecting" << 0x01 << pattern(1) << ""
                               << "Palmprint image acquisition failed.";
    QTest::newRow("palm vein") << "showIrBtn"
                               << "Palm Vein Preview"
                               << "Stop Collecting" << 0x02 << pattern(2) << ""
                               << "Palm vein image acquisition failed.";
    QTest::newRow("joint") << "showMixBtn"
                           << "Joint Preview"
                           << "Stop Collecting" << 0x03 << pattern(1) + pattern(2) << ""
                           << "Image acquisition failed.";
    QTest::newRow("palm height") << "getTofDistBtn"
                                 << "Get Palm Height"
                                 << "stop collecting" << 0x00 << QByteArray("\x01\x2C", 2)
                                 << "TOF: 300"
                                 << "Image acquisition failed.";
}

void tst_PreviewPanel::toggleRunFailRestart()
{
    QFETCH(QString, toggle);
    QFETCH(QString, idle);
    QFETCH(QString, running);
    QFETCH(int, code);
    QFETCH(QByteArray, reply);
    QFETCH(QString, frameLine);
    QFETCH(QString, failLine);
    const QByteArray name = toggle.toLatin1();
    auto onlyThisEnabled = [&] {
        for (const char* t : kToggles) {
            if (ownEnabled(m_w.button(t)) != (toggle == QLatin1String(t)))
                return false;
        }
        return true;
    };
    auto allEnabled = [&] {
        for (const char* t : kToggles) {
            if (!ownEnabled(m_w.button(t)))
                return false;
        }
        return true;
    };

    // Two good exchanges; then the terminal closes and the third one fails.
    m_w.term->enqueue(rawReply(reply));
    m_w.term->enqueue(rawReply(reply, true));
    m_w.click(name);
    QCOMPARE(m_w.button(name)->text(), running);
    QVERIFY(onlyThisEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(m_w.lines().contains(failLine), 5000);
    QCOMPARE(m_w.lines().last(), failLine);
    QVERIFY(m_w.codes().size() >= 2);
    QCOMPARE(m_w.codes().count(code), m_w.codes().size());
    if (!frameLine.isEmpty())
        QCOMPARE(m_w.lines().count(frameLine), 2);
    if (code == 0x01 || code == 0x03)
        QCOMPARE(viewGrey("rgbImgLabel", QPoint(0, 0)), 1);
    if (code == 0x02 || code == 0x03)
        QCOMPARE(viewGrey("irImgLabel", QPoint(0, 0)), 2);
    // The failure stops the job but leaves its caption.
    QVERIFY(allEnabled());
    QCOMPARE(m_w.button(name)->text(), running);

    // The next click only restores the caption; the one after starts again.
    const int requests = m_w.codes().size();
    m_w.click(name);
    QCOMPARE(m_w.button(name)->text(), idle);
    QVERIFY(allEnabled());
    m_w.click(name);
    QCOMPARE(m_w.button(name)->text(), running);
    QVERIFY(onlyThisEnabled());
    m_w.click(name);
    QCOMPARE(m_w.button(name)->text(), idle);
    QVERIFY(allEnabled());
    QTest::qWait(150);
    QCOMPARE(m_w.codes().size(), requests);
}

void tst_PreviewPanel::stopOnReconnectOrDisconnect_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Refresh Connect") << "openBtn";
    QTest::newRow("Disconnect") << "closeBtn";
}

void tst_PreviewPanel::stopOnReconnectOrDisconnect()
{
    QFETCH(QString, button);
    m_w.term->enqueue(FakeTerminal::status(0)); // listening restarts on reconnect
    m_w.click("showRgbBtn");
    m_w.click(button.toLatin1());
    for (const char* t : kToggles)
        QVERIFY(ownEnabled(m_w.button(t)));
    QCOMPARE(m_w.button("showRgbBtn")->text(), QString("Stop Collecting"));
    QTest::qWait(150);
    QVERIFY(!m_w.codes().contains(0x01));
    // Its next click only restores the caption (after Disconnect the panel is
    // disabled, so the slot is called directly).
    m_w.window->showRgbBtnClickAct();
    QCOMPARE(m_w.button("showRgbBtn")->text(), QString("Palmprint Preview"));
}

void tst_PreviewPanel::tickInsideAnotherCommandIsSkipped()
{
    FakeTerminal::Reply slow;
    slow.bytes = FakeTerminal::status(0);
    slow.delayMs = 300;
    m_w.term->enqueue(slow);
    m_w.term->enqueue(rawReply(pattern(3), true));
    m_w.click("showIrBtn");
    // The preview's timer fires many times during this wait.
    m_w.click("recgBtn");
    QCOMPARE(m_w.lines(), QStringList { "The device has entered recognition mode." });
    QTRY_VERIFY_WITH_TIMEOUT(m_w.codes().size() >= 2, 5000);
    QCOMPARE(m_w.codes().mid(0, 2), (QList<int> { 0x04, 0x02 }));
    QTRY_COMPARE(viewGrey("irImgLabel", QPoint(0, 0)), 3);
}

void tst_PreviewPanel::jointFrameAndReadout()
{
    runJointFrame();
    const QByteArray rgb = pattern(1);
    const QByteArray ir = pattern(2);
    // Both views come from the one exchange.
    QCOMPARE(m_w.codes().first(), 0x03);
    QCOMPARE(viewGrey("rgbImgLabel", QPoint(0, 0)), quint8(rgb[0]));
    QCOMPARE(viewGrey("irImgLabel", QPoint(0, 0)), quint8(ir[0]));

    moveOver("rgbImgLabel", QPoint(10, 20));
    QCOMPARE(readout(), QString("Pt[10, 20]: %1").arg(quint8(rgb[22 * 540 + 11])));
    moveOver("irImgLabel", QPoint(10, 20));
    QCOMPARE(readout(), QString("Pt[10, 20]: %1").arg(quint8(ir[22 * 540 + 11])));
    // Positions that map outside the image leave the read-out as it was.
    moveOver("irImgLabel", QPoint(0, 640));
    QCOMPARE(readout(), QString("Pt[10, 20]: %1").arg(quint8(ir[22 * 540 + 11])));
}

void tst_PreviewPanel::framesRepaintOnlyTheViews()
{
    // Paint and layout requests that reach the image panel and its views.
    struct Count : QObject
    {
        int paints = 0;
        int layouts = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            layouts += event->type() == QEvent::LayoutRequest;
            return false;
        }
    } panel, views;
    QTest::qWait(50); // the window's first paint and layout are over
    m_w.child<QGroupBox>("imgGroup")->installEventFilter(&panel);
    m_w.child<ImgLabel>("rgbImgLabel")->installEventFilter(&views);
    m_w.child<ImgLabel>("irImgLabel")->installEventFilter(&views);
    for (int i = 0; i < 3; ++i)
        m_w.term->enqueue(rawReply(pattern(1) + pattern(2), i == 2));
    m_w.click("showMixBtn");
    QTRY_VERIFY_WITH_TIMEOUT(m_w.lines().contains("Image acquisition failed."), 5000);
    // On the small offscreen screen the window scrolls; a part of one view shows.
    QTRY_VERIFY(views.paints > 0);
    QTest::qWait(50);
    // The views cover themselves: nothing behind them is drawn again, and a
    // frame of the same size lays nothing out.
    QCOMPARE(panel.paints, 0);
    QCOMPARE(panel.layouts, 0);

    // The view shows the frame scaled to it, nearest pixel, also where only a
    // part of it is painted again.
    const QByteArray ir = pattern(2);
    QImage expected;
    app::capture::scaleNearest(QImage(reinterpret_cast<const uchar*>(ir.constData()), 540, 720, 540,
                                   QImage::Format_Grayscale8),
        QSize(480, 640), &expected);
    auto* view = m_w.child<ImgLabel>("irImgLabel");
    QCOMPARE(view->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
    const QRect part(101, 70, 37, 90);
    QImage painted(480, 640, QImage::Format_RGB32);
    painted.fill(Qt::red);
    view->render(&painted, part.topLeft(), QRegion(part));
    QCOMPARE(painted.copy(part), expected.copy(part));
    QCOMPARE(painted.pixel(100, 70), qRgb(255, 0, 0));
}

void tst_PreviewPanel::pngSaves()
{
    m_w.click("saveRgbPngBtn");
    m_w.click("saveIrPngBtn");
    m_w.click("saveJointPngBtn"); // no empty check, but no img folder either
    QCOMPARE(m_w.lines(),
        (QStringList { "Empty palmprint image, fail to save it.",
            "Empty palm vein image, fail to save it.", "Fail to save the image." }));
    m_w.log()->clear();

    runJointFrame();
    QVERIFY(QDir().mkpath(imgDir()));
    m_w.click("saveRgbPngBtn");
    m_w.click("saveIrPngBtn");
    m_w.click("saveJointPngBtn");

    const QStringList files = QDir(imgDir()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 3); // the joint capture never replaces the palm vein one
    const QRegularExpression name("^(ir|mix|rgb)_\\d{12}\\.png$");
    QStringList saved;
    for (const QString& f : files) {
        QVERIFY2(name.match(f).hasMatch(), qPrintable(f));
        saved << "Image saved: " + imgDir() + "/" + f;
    }
    QStringList shown = m_w.lines();
    shown.sort();
    QCOMPARE(shown, saved);

    const QByteArray rgb = pattern(1);
    const QByteArray ir = pattern(2);
    const QImage rgbPng(imgDir() + "/" + files[2]);
    QCOMPARE(rgbPng.size(), QSize(540, 720));
    QVERIFY(rgbPng.isGrayscale());
    QCOMPARE(qGray(rgbPng.pixel(15, 30)), quint8(rgb[30 * 540 + 15]));
    const QImage irPng(imgDir() + "/" + files[0]);
    QCOMPARE(qGray(irPng.pixel(539, 719)), quint8(ir[wire::kImgBytes - 1]));
    const QImage joint(imgDir() + "/" + files[1]);
    QCOMPARE(joint.size(), QSize(1080, 720));
    QCOMPARE(qGray(joint.pixel(15, 30)), quint8(rgb[30 * 540 + 15]));
    QCOMPARE(qGray(joint.pixel(540 + 15, 30)), quint8(ir[30 * 540 + 15]));
}

void tst_PreviewPanel::rawSaves_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("content"); // empty: the dialog is cancelled

    QByteArray joint;
    const QByteArray rgb = pattern(1);
    const QByteArray ir = pattern(2);
    for (int r = 0; r < 720; ++r)
        joint += rgb.mid(r * 540, 540) + ir.mid(r * 540, 540);
    QTest::newRow("palmprint") << "saveRgbRawBtn" << rgb;
    QTest::newRow("palm vein") << "saveIrRawBtn" << ir;
    QTest::newRow("joint") << "saveJointRawBtn" << joint;
    QTest::newRow("cancelled") << "saveIrRawBtn" << QByteArray();
}

void tst_PreviewPanel::rawSaves()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, content);
    runJointFrame();
    QVERIFY(QDir().mkpath(imgDir())); // where the dialog starts
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.bin");
    testutil::answerFileDialog(content.isEmpty() ? QString() : path);
    m_w.click(button.toLatin1());
    if (content.isEmpty()) {
        QCOMPARE(m_w.lines(), QStringList { "Fail to save the image." });
        return;
    }
    QCOMPARE(m_w.lines(), QStringList { "Image saved：" + path });
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QCOMPARE(written.size(), content.size());
    QVERIFY(written == content);
}

QTEST_MAIN(tst_PreviewPanel)
#include "tst_PreviewPanel.moc"
