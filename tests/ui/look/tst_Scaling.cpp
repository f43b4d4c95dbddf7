// The window's scale on an X server, by the desktop's Xft.dpi and the
// monitor's physical DPI: the same factor in the Qt 5 and the Qt 6 build.
// Each row starts a virtual X server (xvfb-run) with that DPI, sets Xft.dpi
// (xrdb) and runs scale_probe on it.

#include <QProcess>
#include <QtTest>

class tst_Scaling : public QObject
{
    Q_OBJECT

private slots:
    void factor_data();
    void factor();
};

void tst_Scaling::factor_data()
{
    QTest::addColumn<int>("screenDpi"); // the monitor's physical DPI, as Xvfb reports it
    QTest::addColumn<int>("xftDpi"); // the desktop's setting; 0: none set
    QTest::addColumn<QString>("dpr");

    QTest::newRow("96 dpi, no setting") << 96 << 0 << "1";
    QTest::newRow("a 192 dpi monitor, no setting") << 192 << 0 << "1";
    QTest::newRow("Xft.dpi 96") << 96 << 96 << "1";
    QTest::newRow("Xft.dpi 120 (125 %)") << 96 << 120 << "1";
    QTest::newRow("Xft.dpi 144 (150 %)") << 96 << 144 << "1";
    QTest::newRow("Xft.dpi 168 (175 %)") << 96 << 168 << "2";
    QTest::newRow("Xft.dpi 192 (200 %) on a 192 dpi monitor") << 192 << 192 << "2";
    QTest::newRow("Xft.dpi 288 (300 %)") << 96 << 288 << "3";
}

void tst_Scaling::factor()
{
    QFETCH(int, screenDpi);
    QFETCH(int, xftDpi);
    QFETCH(QString, dpr);

    const QString setting = xftDpi > 0
        ? QStringLiteral("printf 'Xft.dpi: %1\\n' | xrdb -nocpp -merge - && ").arg(xftDpi)
        : QString();
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_XCB_GL_INTEGRATION", "none");
    env.remove("QT_FONT_DPI");
    env.remove("QT_SCALE_FACTOR");
    probe.setProcessEnvironment(env);
    // -noreset: the resources set by xrdb stay when it disconnects.
    probe.start("xvfb-run",
        { "-a", "-s", QStringLiteral("-screen 0 1600x1000x24 -dpi %1 -noreset").arg(screenDpi),
            "sh", "-c", setting + "exec \"$0\"", QStringLiteral(MANOVA_SCALE_PROBE) });
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), "dpr " + dpr);
}

QTEST_MAIN(tst_Scaling)
#include "tst_Scaling.moc"
