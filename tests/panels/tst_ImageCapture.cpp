// The image panel's plain rules: the pixel under a view position, the PNG
// capture names, the joint layout shared by joint captures and remotely
// enrolled pairs, and the scaling of frames to a view.

#include "app/panels/ImageCapture.h"
#include "app/panels/ImgLabel.h"
#include "files/RawImage.h"

#include <QDateTime>
#include <QtTest>

#include <cstring>
#include <vector>

class tst_ImageCapture : public QObject
{
    Q_OBJECT

private slots:
    void pixelIndex_data();
    void pixelIndex();
    void pngName_data();
    void pngName();
    void jointLayout();
    void scaleNearest_data();
    void scaleNearest();
    void viewOfAnotherShape();
};

void tst_ImageCapture::pixelIndex_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("index");
    QTest::newRow("origin") << QPoint(0, 0) << 0;
    QTest::newRow("(10, 20)") << QPoint(10, 20) << 22 * 540 + 11;
    QTest::newRow("odd coordinates truncate") << QPoint(3, 5) << 5 * 540 + 3;
    QTest::newRow("last row") << QPoint(0, 639) << 718 * 540;
    QTest::newRow("below the image") << QPoint(0, 640) << -1;
    QTest::newRow("bottom right of the view") << QPoint(479, 639) << 718 * 540 + 538;
    // 3/2 would have mapped here into the next row.
    QTest::newRow("right half of the view") << QPoint(400, 10) << 11 * 540 + 450;
    QTest::newRow("right of the image") << QPoint(480, 10) << -1;
    QTest::newRow("negative x") << QPoint(-1, 10) << -1;
    QTest::newRow("negative y") << QPoint(10, -1) << -1;
    QTest::newRow("huge") << QPoint(INT_MAX, INT_MAX) << -1;
}

void tst_ImageCapture::pixelIndex()
{
    QFETCH(QPoint, pos);
    QFETCH(int, index);
    QCOMPARE(app::capture::pixelIndex(pos), index);
}

void tst_ImageCapture::pngName_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("name");
    QTest::newRow("palmprint") << "rgb_"
                               << "/opt/m/img/rgb_240305091607.png";
    QTest::newRow("palm vein") << "ir_"
                               << "/opt/m/img/ir_240305091607.png";
    QTest::newRow("joint") << "mix_"
                           << "/opt/m/img/mix_240305091607.png";
}

void tst_ImageCapture::pngName()
{
    QFETCH(QString, prefix);
    QFETCH(QString, name);
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 16, 7));
    QCOMPARE(app::capture::pngName("/opt/m", prefix.toLatin1().constData(), when), name);
    // The joint capture has a prefix of its own, so it never replaces a palm vein capture.
    QVERIFY(QString(app::capture::kMixPrefix) != QString(app::capture::kIrPrefix));
}

void tst_ImageCapture::jointLayout()
{
    // A pair as the terminal sends it: the first image, then the second.
    std::vector<uchar> pair(files::rawimage::kJointBytes);
    for (size_t i = 0; i < pair.size(); ++i)
        pair[i] = uchar(i % 253);
    std::vector<uchar> out(files::rawimage::kJointBytes, 0);
    files::rawimage::join(pair.data(), pair.data() + wire::kImgBytes, out.data());

    std::vector<uchar> expected(files::rawimage::kJointBytes);
    for (int r = 0; r < 720; ++r) {
        for (int c = 0; c < 1080; ++c)
            expected[size_t(r * 1080 + c)]
                = c < 540 ? pair[size_t(r * 540 + c)] : pair[size_t(388800 + r * 540 + c - 540)];
    }
    QVERIFY(out == expected);
}

void tst_ImageCapture::scaleNearest_data()
{
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<QSize>("size");
    QTest::newRow("view size") << QSize(480, 640) << QSize(480, 640);
    QTest::newRow("wide bound keeps the aspect") << QSize(960, 640) << QSize(480, 640);
    QTest::newRow("tall bound keeps the aspect") << QSize(240, 900) << QSize(240, 320);
    QTest::newRow("enlarged") << QSize(1080, 1440) << QSize(1080, 1440);
    QTest::newRow("odd size") << QSize(101, 500) << QSize(101, 134);
}

void tst_ImageCapture::scaleNearest()
{
    QFETCH(QSize, bound);
    QFETCH(QSize, size);
    QImage src(540, 720, QImage::Format_Grayscale8);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 540; ++x)
            src.scanLine(y)[x] = uchar(x * 3 + y * 5);
    }
    QImage dst;
    app::capture::scaleNearest(src, bound, &dst);
    QCOMPARE(dst.size(), size);
    QCOMPARE(dst.format(), QImage::Format_RGB32);
    // Every pixel is its nearest source pixel, in grey.
    for (int y = 0; y < size.height(); ++y) {
        const uchar* from = src.constScanLine(y * 720 / size.height());
        for (int x = 0; x < size.width(); ++x) {
            const uchar g = from[x * 540 / size.width()];
            if (dst.pixel(x, y) != qRgb(g, g, g))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    }
    // A few rows at a time into a small image give the same rows.
    QImage rows(size.width(), 7, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); y += rows.height()) {
        app::capture::scaleNearestRows(src, size, y, rows.height(), &rows);
        for (int r = 0; r < rows.height() && y + r < size.height(); ++r) {
            if (std::memcmp(
                    rows.constScanLine(r), dst.constScanLine(y + r), size_t(size.width()) * 4)
                != 0)
                QFAIL(qPrintable(QStringLiteral("row %1").arg(y + r)));
        }
    }
    // The next frame reuses the storage; an empty bound leaves it alone.
    const uchar* storage = dst.constBits();
    app::capture::scaleNearest(src, bound, &dst);
    QCOMPARE(dst.constBits(), storage);
    app::capture::scaleNearest(src, QSize(0, 0), &dst);
    QCOMPARE(dst.size(), size);
}

void tst_ImageCapture::viewOfAnotherShape()
{
    // A frame that does not fill the view exactly still covers all of it.
    std::vector<uchar> grey(540 * 720, 77);
    ImgLabel view;
    view.setScaledContents(true);
    view.resize(300, 300);
    view.setFrame(QImage(grey.data(), 540, 720, 540, QImage::Format_Grayscale8));
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(300, 300));
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 300; ++x) {
            if (shown.pixel(x, y) != qRgb(77, 77, 77))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    }
}

QTEST_MAIN(tst_ImageCapture)
#include "tst_ImageCapture.moc"
