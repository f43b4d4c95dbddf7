// The whole tool, toured as an operator would: the real main window against
// the simulator running as its own process, driven by clicks and typing, the
// modal dialogs answered as they open. Each step checks the lines the operator
// reads in the hint log and the listening panel, and the files the tool wrote
// beside the program; at the end nothing may be left running or open.
//
// The steps share one window and one terminal and run in declaration order.
// One program, though long: each step starts from the state that the steps
// before it left (users, documents, records, files written), so the tour
// cannot be cut into programs that run alone, and reads top to bottom (the
// steps of the settings and the data are in TourSettings.cpp).

#include "Tour.h"
#include "app/panels/ImageCapture.h"
#include "app/panels/ImgLabel.h"
#include "link/CmdClient.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>

using namespace tour;

void tst_Tour::initTestCase()
{
    // Never the operator's own factory access code.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_settingsDir.isValid());
    QVERIFY(m_work.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());

    // The folders the tool writes into but never creates.
    for (const char* folder : { "img", "remote" }) {
        QDir(appDir() + '/' + folder).removeRecursively();
        QVERIFY(QDir(appDir()).mkdir(QLatin1String(folder)));
    }

    m_sim = std::make_unique<SimProcess>(kSim);
    QVERIFY2(m_sim->start({ "--enroll-ms", "300", "--records-per-month",
                 QString::number(kRecordsPerMonth) }),
        qPrintable(m_sim->errorString()));

    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_Tour::cleanup()
{
    QCOMPARE(testutil::pendingModalAnswers(), 0);
    QCOMPARE(nestedPending(), 0);
    // Every dialog of the step has closed again.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(w == m_window.get() || !w->isVisible(), qPrintable(w->windowTitle()));
}

void tst_Tour::cleanupTestCase()
{
    if (!m_window || !m_sim)
        return;
    const QTimer* timer = m_window->findChild<QTimer*>("updateTimer");
    QVERIFY(timer && !timer->isActive());
    m_window->close();
    m_window.reset();
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->windowTitle()));

    // The terminal lasted the whole tour and stops when asked.
    QVERIFY(m_sim->isRunning());
    m_sim->stop();
    QVERIFY(!m_sim->isRunning());

    for (const QString& path : qAsConst(m_written))
        QFile::remove(path);
    for (const char* folder : { "img", "remote" })
        QDir(appDir()).rmdir(QLatin1String(folder));
}

void tst_Tour::connectToTerminal()
{
    for (const char* panel : { "videoCtrlGroup", "userOpGroup", "settingsGroup", "watchGroup" })
        QVERIFY(!child<QGroupBox>(panel)->isEnabled());
    type(child<QLineEdit>("ipEdit"), "127.0.0.1");
    type(child<QSpinBox>("portSpin"), QString::number(m_sim->port()));
    // A free listening port: the default one may be taken on this machine
    // (by a window of the demo, say). The panel is disabled until connected,
    // so the field is set, not typed into.
    child<QLineEdit>("watchPortEdit")->setText("0");
    click("openBtn");

    QCOMPARE(take(), (QStringList { "Device connected.", "Device connected." }));
    QCOMPARE(child<QPushButton>("openBtn")->text(), QString("Refresh Connect"));
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Stop Listening"));
    for (const char* panel : { "videoCtrlGroup", "userOpGroup", "settingsGroup", "watchGroup" })
        QVERIFY(child<QGroupBox>(panel)->isEnabled());

    QVERIFY(
        !watchLines().filter(QRegularExpression("^Local Address：127\\.0\\.0\\.1: ")).isEmpty());

    // Listening stops and starts again on another free port; the terminal is
    // told the new address.
    click("openWatchBtn");
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Start Listening"));
    type(child<QLineEdit>("watchPortEdit"), "0");
    click("clearWatchTextBtn");
    click("openWatchBtn");
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Stop Listening"));
    QCOMPARE(take(), QStringList());
    const QRegularExpression told("^Local Address：127\\.0\\.0\\.1: (\\d+)$");
    const QRegularExpressionMatch local = told.match(watchLines().filter(told).value(0));
    QVERIFY2(local.hasMatch() && local.captured(1).toInt() > 0, qPrintable(watchLines().join('|')));
    m_watchPort = quint16(local.captured(1).toUInt());
    QTRY_VERIFY_WITH_TIMEOUT(
        !watchLines()
             .filter(QRegularExpression("^Recieve connect: \\[127\\.0\\.0\\.1:\\d+\\]$"))
             .isEmpty(),
        kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!watchLines().filter("\"event\":\"online\"").isEmpty(), kWaitMs);
}

void tst_Tour::previewAndSave_data()
{
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<QString>("idle");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("savePng");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("saveRaw");
    QTest::addColumn<QSize>("size");

    QTest::newRow("palmprint") << "showRgbBtn"
                               << "Palmprint Preview"
                               << "rgbImgLabel"
                               << "saveRgbPngBtn" << app::capture::kRgbPrefix << "saveRgbRawBtn"
                               << QSize(540, 720);
    QTest::newRow("palm vein") << "showIrBtn"
                               << "Palm Vein Preview"
                               << "irImgLabel"
                               << "saveIrPngBtn" << app::capture::kIrPrefix << "saveIrRawBtn"
                               << QSize(540, 720);
    QTest::newRow("joint") << "showMixBtn"
                           << "Joint Preview"
                           << "irImgLabel"
                           << "saveJointPngBtn" << app::capture::kMixPrefix << "saveJointRawBtn"
                           << QSize(1080, 720);
}

void tst_Tour::previewAndSave()
{
    QFETCH(QString, toggle);
    QFETCH(QString, idle);
    QFETCH(QString, view);
    QFETCH(QString, savePng);
    QFETCH(QString, prefix);
    QFETCH(QString, saveRaw);
    QFETCH(QSize, size);
    const QByteArray toggleName = toggle.toLatin1();
    auto* button = child<QPushButton>(toggleName.constData());
    auto* shown = child<ImgLabel>(view.toLatin1().constData());

    // Live frames: the view changes from frame to frame.
    qint64 key = shown->pixmap(Qt::ReturnByValue).cacheKey();
    click(toggleName.constData());
    QCOMPARE(button->text(), QString("Stop Collecting"));
    QVERIFY(!child<QPushButton>("getTofDistBtn")->isEnabled());
    for (int frame = 0; frame < 3; ++frame) {
        QTRY_VERIFY_WITH_TIMEOUT(shown->pixmap(Qt::ReturnByValue).cacheKey() != key, kWaitMs);
        key = shown->pixmap(Qt::ReturnByValue).cacheKey();
    }
    click(toggleName.constData());
    QCOMPARE(button->text(), idle);
    QVERIFY(child<QPushButton>("getTofDistBtn")->isEnabled());
    QCOMPARE(take(), QStringList()); // no frame failed

    click(savePng.toLatin1().constData());
    const QString png = after(take(), "Image saved: ");
    QVERIFY2(QRegularExpression(
                 "^" + QRegularExpression::escape(appDir() + "/img/" + prefix) + "\\d{12}\\.png$")
                 .match(png)
                 .hasMatch(),
        qPrintable(png));
    const QImage image(wrote(png));
    QCOMPARE(image.size(), size);
    QVERIFY(image.isGrayscale());

    const QString raw = wrote(appDir() + "/img/" + toggle + ".bin");
    whenFileDialog(raw);
    click(saveRaw.toLatin1().constData());
    QCOMPARE(take(), QStringList { "Image saved：" + raw });
    // The RAW file holds the same last frame as the PNG, row by row.
    const QByteArray bytes = readAll(raw);
    QCOMPARE(bytes.size(), size.width() * size.height());
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int row : { 0, size.height() / 2, size.height() - 1 })
        QVERIFY(std::equal(bytes.constData() + qint64(row) * size.width(),
            bytes.constData() + qint64(row + 1) * size.width(),
            reinterpret_cast<const char*>(grey.constScanLine(row))));

    // The read-out shows the byte under the pointer (palm vein part of the joint).
    const QPoint at(240, 320);
    QMouseEvent move(
        QEvent::MouseMove, at, shown->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(shown, &move);
    const qint64 index = app::capture::pixelIndex(at);
    const qint64 column = size.width() > 540 ? 540 : 0;
    const int value = quint8(bytes.at(index / 540 * size.width() + column + index % 540));
    QCOMPARE(child<QLabel>("pixLabel")->text(), QString("Pt[240, 320]: %1").arg(value));
}

void tst_Tour::palmHeight()
{
    auto* button = child<QPushButton>("getTofDistBtn");
    click("getTofDistBtn");
    QCOMPARE(button->text(), QString("stop collecting"));
    QVERIFY(!child<QPushButton>("showRgbBtn")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(testutil::lines(m_window->hintLog()).size() >= 3, kWaitMs);
    click("getTofDistBtn");
    QCOMPARE(button->text(), QString("Get Palm Height"));
    for (const QString& line : take())
        QVERIFY2(QRegularExpression("^TOF: \\d+$").match(line).hasMatch(), qPrintable(line));
}

void tst_Tour::usersAndModes()
{
    // A new user, with the ID the terminal says is free.
    withDialog("addUserBtn", [this](QWidget* dlg) {
        testutil::click(dlg, "getEmptyUIDBtn");
        m_userId = testutil::child<QSpinBox>(dlg, "userIdSpin")->value();
        type(testutil::child<QLineEdit>(dlg, "userNameEdit"), QString::fromUtf8("Zoë Tour"));
        type(testutil::child<QLineEdit>(dlg, "cardEdit"), "4021");
        type(testutil::child<QLineEdit>(dlg, "deptEdit"), "QA");
        testutil::click(dlg, "createBtn");
        QTRY_VERIFY(!dlg->isVisible()); // a created user closes the dialog
    });
    QCOMPARE(m_userId, 4); // the simulator starts with users 1 to 3
    QStringList lines = take();
    QCOMPARE(lines.mid(lines.size() - 2),
        (QStringList { "Empty user ID getting succeeded.", "User created." }));
    const QString user = QString::fromUtf8("UID:4, username: Zoë Tour, feature count:%1");
    QVERIFY(userList().contains(user.arg(0)));

    // Enroll a palm: the palm vein preview runs while the terminal enrolls.
    type(child<QSpinBox>("userIdSpin"), QString::number(m_userId));
    click("enrollBtn");
    QCOMPARE(take(),
        QStringList { "The input instruction has been sent successfully. Please complete the "
                      "input process according to the prompts." });
    QCOMPARE(child<QPushButton>("showIrBtn")->text(), QString("stop collecting"));
    QCOMPARE(child<QComboBox>("workModeCombo")->currentText(), QString("Enroll"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !watchLines().filter("\"event\":\"enroll finished\"").isEmpty(), kWaitMs);
    click("showIrBtn");
    QCOMPARE(child<QPushButton>("showIrBtn")->text(), QString("Palm Vein Preview"));
    QCOMPARE(take(), QStringList()); // no frame failed
    QVERIFY(userList().contains(user.arg(2)));

    click("recgBtn");
    QCOMPARE(take(), QStringList { "The device has entered recognition mode." });
    QTRY_VERIFY_WITH_TIMEOUT(
        !watchLines().filter("\"name\":\"local recognition\"").isEmpty(), kWaitMs);
    click("idealBtn");
    QCOMPARE(take(), QStringList { "Instruction sending succeeded." });
    click("getModeBtn");
    QCOMPARE(take(), QStringList { "Current mode：Empty" });

    lines = userList();
    // The client counts the status byte with the document, the panel does not.
    QCOMPARE(after(lines, "The loaded data count：").toInt(),
        after(lines, "Data reading succeeded：").toInt() + 1);
    QCOMPARE(lines.value(2), QString("User count：4"));
    QCOMPARE(lines.size(), 7);

    // Features removed, then imported from what remote enrollment saved.
    answerModal([this](QWidget* w) { answerInput(w, QString::number(m_userId)); });
    click("clearUserFeatBtn");
    QCOMPARE(take(), QStringList { "User features deleted successfully:4" });
    QVERIFY(userList().contains(user.arg(0)));

    withDialog("remoteEnrollBtn", [this](QWidget* dlg) {
        testutil::click(dlg, "startBtn");
        QTRY_VERIFY_WITH_TIMEOUT(
            !watchLines().filter("\"event\":\"remote enroll finished\"").isEmpty(), kWaitMs);
        testutil::click(dlg, "readBtn");
    });
    lines = take();
    QCOMPARE(lines.value(0),
        QString("Remote enrollment has been started, please follow the instructions of the "
                "device to complete the enroll operation"));
    const QString remote = appDir() + "/remote";
    for (int n = 1; n <= 5; ++n) {
        const QString path = wrote(remote + QString("/remote_img%1.raw").arg(n));
        QVERIFY2(lines.contains(QString("read the %1th image").arg(n)), qPrintable(path));
        QVERIFY(lines.contains("Firmware saved：" + path));
        QCOMPARE(QFileInfo(path).size(), 777600);
    }
    const QString features = wrote(remote + "/remote_feat.bin");
    QCOMPARE(lines.mid(lines.size() - 2),
        (QStringList { "Features loaded.", "Features saved：" + features }));
    QCOMPARE(QFileInfo(features).size(), 10240);

    whenFileDialog(features);
    click("importFeatureBtn");
    QCOMPARE(take(), QStringList { "Feature file importing succeeded." });
    QVERIFY(userList().contains(user.arg(2)));

    answerModal([this](QWidget* w) { answerInput(w, QString::number(m_userId)); });
    click("delUserBtn");
    QCOMPARE(take(), QStringList { "User deleted successfully:4" });
    lines = userList();
    QCOMPARE(lines.value(2), QString("User count：3"));
    QVERIFY(lines.filter("UID:4,").isEmpty());

    click("clearUserBtn");
    QCOMPARE(take(), QStringList { "User cleared." });
    QCOMPARE(userList().mid(2), QStringList { "User count：0" });
}

void tst_Tour::pushedMessages()
{
    // What the terminal sent on its own arrived as text in the listening panel.
    // Several messages can arrive in one piece, shown as one "Data In:" entry.
    const QStringList data = watchLines();
    QVERIFY(!data.filter(QRegularExpression("^Data In:")).isEmpty());
    for (const char* event : { "online", "mode", "enroll started", "enroll progress",
             "enroll finished", "remote enroll finished" })
        QVERIFY2(!data.filter(QString("\"event\":\"%1\"").arg(event)).isEmpty(), event);
    QCOMPARE(take(), QStringList()); // nothing of it in the hint log
}

void tst_Tour::disconnectFromTerminal()
{
    click("closeBtn");
    QCOMPARE(take(),
        (QStringList { "The connection is abandoned.", "The connection has been abandoned." }));
    QCOMPARE(child<QPushButton>("openBtn")->text(), QString("Connect"));
    QCOMPARE(child<QPushButton>("openWatchBtn")->text(), QString("Start Listening"));
    for (const char* panel : { "videoCtrlGroup", "userOpGroup", "settingsGroup", "watchGroup" })
        QVERIFY(!child<QGroupBox>(panel)->isEnabled());

    // Neither connection is left: the command socket is closed and the
    // listening port no longer answers.
    const QTcpSocket* command = m_window->client()->findChild<QTcpSocket*>();
    QVERIFY(!command || command->state() == QAbstractSocket::UnconnectedState);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, m_watchPort);
    QVERIFY(!probe.waitForConnected(kWaitMs));
    QCOMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
}

QTEST_MAIN(tst_Tour)
