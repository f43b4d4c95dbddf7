// The whole tool, toured as an operator would: the real main window against
// the simulator running as its own process, driven by clicks and typing, the
// modal dialogs answered as they open. Each step checks the lines the operator
// reads in the hint log and the listening panel, and the files the tool wrote
// beside the program; at the end nothing may be left running or open.
//
// The steps share one window and one terminal and run in declaration order.
// One file, though long: each step starts from the state that the steps
// before it left (users, documents, records, files written), so the tour
// cannot be cut into programs that run alone, and reads top to bottom.

#include "Modal.h"
#include "SimProcess.h"
#include "TestUtil.h"
#include "app/MainWindow.h"
#include "app/panels/ImageCapture.h"
#include "app/panels/ImgLabel.h"
#include "link/CmdClient.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kSim = QStringLiteral(MANOVA_SIM_PATH);
constexpr int kRecordsPerMonth = 4000; // more than one page of an export
constexpr int kWaitMs = 10000;

QString appDir()
{
    return QCoreApplication::applicationDirPath();
}

// Replaces what a line edit or spin box shows by typed text.
void type(QWidget* field, const QString& text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    for (const QChar c : text) {
        // QTest knows keys for ASCII only; other characters arrive as key text.
        if (c.unicode() < 0x80)
            QTest::keyClick(field, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Answers the next modal widget; it is closed when the answer returns, also
// after a failed check, so that a failure never leaves the tour waiting.
void answerModal(std::function<void(QWidget*)> answer)
{
    testutil::whenModal([answer](QWidget* w) {
        const QPointer<QWidget> dialog = w;
        const auto closeIt = qScopeGuard([dialog] {
            if (dialog && dialog->isVisible())
                dialog->close();
        });
        answer(w);
    });
}

// Types into an input dialog's only field and confirms with Return.
void answerInput(QWidget* w, const QString& text)
{
    QWidget* field = w->findChild<QSpinBox*>();
    if (!field)
        field = w->findChild<QLineEdit*>();
    QVERIFY(field);
    type(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// A modal widget opened while another one is being answered. whenModal's
// poller is inside that answer and cannot fire again, so each such answer
// polls on a timer of its own; it gives up after kWaitMs.
int& nestedPending()
{
    static int n = 0;
    return n;
}

void answerNestedModal(std::function<void(QWidget*)> answer)
{
    QPointer<QWidget> outer = QApplication::activeModalWidget();
    auto* timer = new QTimer(qApp);
    auto elapsed = std::make_shared<int>(0);
    ++nestedPending();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* w = QApplication::activeModalWidget();
        *elapsed += timer->interval();
        const bool found = w && w != outer && w->isVisible();
        if (!found && *elapsed < kWaitMs)
            return;
        timer->stop();
        timer->deleteLater();
        --nestedPending();
        if (!found)
            return;
        const QPointer<QWidget> dialog = w;
        answer(w);
        if (dialog && dialog->isVisible())
            dialog->close();
    });
    timer->start(20);
}

// Names the file in an open or save dialog by typing it, and accepts.
void chooseFile(QWidget* w, const QString& path)
{
    auto* dialog = qobject_cast<QFileDialog*>(w);
    QVERIFY(dialog);
    // An operator types once the name field has the focus. Typed into a field
    // without it, every folder of the path stays selected, and Return opens
    // the folder; Qt 6 gives a new dialog the focus after its first events.
    auto* name = testutil::child<QLineEdit>(dialog, "fileNameEdit");
    QTRY_VERIFY(name->hasFocus());
    type(name, path);
    QTest::keyClick(dialog, Qt::Key_Return);
}

void whenFileDialog(const QString& path)
{
    answerModal([path](QWidget* w) { chooseFile(w, path); });
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A configuration document with one member of one block replaced.
QByteArray withMember(const QByteArray& doc, const QString& block, const QString& member, int value)
{
    QJsonObject root = QJsonDocument::fromJson(doc).object();
    QJsonObject inner = root.value(block).toObject();
    inner.insert(member, value);
    root.insert(block, inner);
    return QJsonDocument(root).toJson();
}

bool sameDocument(const QByteArray& a, const QByteArray& b)
{
    return QJsonDocument::fromJson(a) == QJsonDocument::fromJson(b);
}

// What follows the prefix in the first line that starts with it.
QString after(const QStringList& lines, const QString& prefix)
{
    for (const QString& l : lines) {
        if (l.startsWith(prefix))
            return l.mid(prefix.size());
    }
    return QString();
}

} // namespace

class tst_Tour : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void connectToTerminal();
    void previewAndSave_data();
    void previewAndSave();
    void palmHeight();
    void usersAndModes();
    void getSettings();
    void configDocuments_data();
    void configDocuments();
    void clockAndCorrection();
    void factorySettings();
    void accessRecords();
    void qrCodes();
    void pushedMessages();
    void disconnectFromTerminal();

private:
    template <typename T> T* child(const char* name) const
    {
        return testutil::child<T>(m_window.get(), name);
    }
    void click(const char* button) { testutil::click(m_window.get(), button); }
    // The hint log's lines since the last call; the log is then cleared with
    // its own button.
    QStringList take()
    {
        const QStringList lines = testutil::lines(m_window->hintLog());
        click("clearInfoTextBtn");
        return lines;
    }
    QStringList watchLines() const { return testutil::lines(child<QTextEdit>("watchText")); }
    // Opens the dialog behind `button` and hands it to `drive`; the dialog is
    // closed when `drive` returns, also after a failed check.
    void withDialog(const char* button, std::function<void(QWidget*)> drive)
    {
        answerModal(drive);
        click(button);
    }
    QStringList userList()
    {
        take();
        click("getUserListBtn");
        return take();
    }
    // A file the tour wrote, to check and to remove at the end.
    QString wrote(const QString& path)
    {
        if (!m_written.contains(path))
            m_written << path;
        return path;
    }

    QTemporaryDir m_settingsDir;
    QTemporaryDir m_work; // files the operator brings, such as edited documents
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<MainWindow> m_window;
    QStringList m_written;
    int m_userId = 0;
    QString m_serial;
    quint16 m_watchPort = 0;
};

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

void tst_Tour::getSettings()
{
    click("getSysInfoBtn");
    const QStringList lines = take();
    QVERIFY(lines.contains("System info acquiring succeeded."));
    for (const char* prefix :
        { "Device Name：", "Device Serial Number：", "Firmware Version：", "MAC Address：" })
        QVERIFY2(!after(lines, prefix).isEmpty(), prefix);
    QVERIFY(lines.contains("System User Volume：5000"));
    m_serial = after(lines, "Device Serial Number：");
}

void tst_Tour::configDocuments_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("buttons"); // Load, Set, Export, Import
    QTest::addColumn<QString>("group"); // holds the one spin box typed into
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QStringList>("texts"); // loaded, issued, saved

    QTest::newRow("parameter setting")
        << "sysCfgBtn" << QStringList { "getBtn", "setBtn", "exportBtn", "importBtn" }
        << "palmGroup"
        << "rn540_output.cfg"
        << "recg info block"
        << "max palm fail cnt"
        << QStringList { "Cfg file loaded：", "Cfg data issued.", "File save to " };
    QTest::newRow("device info") << "devCfgBtn"
                                 << QStringList { "getCfgBtn", "setCfgBtn", "exportVendorJsonBtn",
                                        "importVendorJsonBtn" }
                                 << "devInfoGroup"
                                 << "rn540_vendor.cfg"
                                 << "dev info"
                                 << "sound volume"
                                 << QStringList { "cfg file loaded：", "Cfg data issued",
                                        "File saved to " };
}

void tst_Tour::configDocuments()
{
    QFETCH(QString, button);
    QFETCH(QStringList, buttons);
    QFETCH(QString, group);
    QFETCH(QString, file);
    QFETCH(QString, block);
    QFETCH(QString, member);
    QFETCH(QStringList, texts);
    const QString exported = wrote(appDir() + '/' + file);
    const QString edited = m_work.filePath(file);
    constexpr int kSet = 7, kImported = 9;

    // Load, Export, one field typed and Set, Export again, an edited copy of
    // the export imported, Load again.
    QByteArray original, afterSet;
    int shownAfterImport = 0;
    withDialog(button.toLatin1().constData(), [&](QWidget* dlg) {
        auto* field
            = testutil::child<QGroupBox>(dlg, group.toLatin1().constData())->findChild<QSpinBox*>();
        auto pressNth = [&](int n) { testutil::click(dlg, buttons.at(n).toLatin1().constData()); };
        QVERIFY(field && !field->isEnabled());
        pressNth(0);
        QVERIFY(field->isEnabled());
        pressNth(2);
        original = readAll(exported);
        type(field, QString::number(kSet));
        pressNth(1);
        pressNth(2);
        afterSet = readAll(exported);
        QVERIFY(writeAll(edited, withMember(afterSet, block, member, kImported)));
        answerNestedModal([&](QWidget* w) { chooseFile(w, edited); });
        pressNth(3);
        pressNth(0);
        shownAfterImport = field->value();
    });

    const QStringList lines = take();
    QCOMPARE(lines.filter(texts.at(0)).size(), 2);
    QVERIFY(after(lines, texts.at(0)).toInt() > 0);
    QVERIFY(lines.contains(texts.at(1)));
    QCOMPARE(lines.filter(texts.at(2)),
        (QStringList { texts.at(2) + exported, texts.at(2) + exported }));
    QCOMPARE(
        lines.filter("File loaded：").last(), "File loaded：" + QString::number(afterSet.size()));
    QVERIFY(lines.contains("Cfg file issued."));
    // Set changed that one member and kept every other as loaded; Load shows
    // what Import sent.
    QVERIFY2(
        sameDocument(afterSet, withMember(original, block, member, kSet)), afterSet.constData());
    QCOMPARE(shownAfterImport, kImported);
}

void tst_Tour::clockAndCorrection()
{
    withDialog("devCfgBtn", [](QWidget* dlg) {
        testutil::click(dlg, "setRtcBtn");
        testutil::click(dlg, "getRtcBtn");
        testutil::click(dlg, "getTofBiasBtn");
        answerNestedModal([](QWidget* w) { answerInput(w, "12"); });
        testutil::click(dlg, "calibTofBtn");
        testutil::click(dlg, "getTofBiasBtn");
    });
    const QStringList lines = take();
    QCOMPARE(lines.value(0), QString("RTC time set succeeded."));
    // The clock was just set from this machine's.
    const QString rtc = after(lines, "RTC time：");
    const QDateTime clock = QDateTime::fromString(rtc, "yyyy-M-d h:m:s");
    QVERIFY2(
        clock.isValid() && qAbs(clock.secsTo(QDateTime::currentDateTime())) < 60, qPrintable(rtc));
    QCOMPARE(lines.mid(2),
        (QStringList {
            "TOF corrected value：0", "TOF bias corrected.", "TOF corrected value：12" }));
}

void tst_Tour::factorySettings()
{
    answerModal([](QWidget* w) { answerInput(w, "qowarp85"); });
    click("manuCfgBtn");
    QCOMPARE(take(), QStringList { "Wrong secret key." });

    QString serial;
    answerModal([](QWidget* w) {
        QCOMPARE(w->findChild<QLineEdit*>()->echoMode(), QLineEdit::Password);
        answerInput(w, "qowarp852");
    });
    answerModal([&](QWidget* dlg) {
        QCOMPARE(dlg->windowTitle(), QString("System Settings"));
        QVERIFY(!dlg->parentWidget()); // a window of its own
        testutil::click(dlg, "randomSerialBtn");
        serial = testutil::child<QLineEdit>(dlg, "serialEdit")->text();
        testutil::click(dlg, "setSerialBtn");
    });
    click("manuCfgBtn");
    QCOMPARE(take(), QStringList { "Serial number set succeded." });
    QCOMPARE(serial.size(), 15);
    QVERIFY(serial != m_serial);

    click("getSysInfoBtn");
    QCOMPARE(after(take(), "Device Serial Number："), serial);
}

void tst_Tour::accessRecords()
{
    const QDate month = QDate::currentDate().addMonths(-1);
    const QString exported
        = wrote(appDir() + QString("/record_%1_%2.txt").arg(month.year()).arg(month.month()));
    withDialog("recordBtn", [&](QWidget* dlg) {
        testutil::child<QDateEdit>(dlg, "monthEdit")->setDate(month);
        testutil::click(dlg, "getRecordFilesBtn");
        testutil::click(dlg, "readRecordBtn");
        testutil::click(dlg, "exportRecordBtn");
    });
    const QStringList lines = take();
    QVERIFY(!after(lines, "Data loaded：").isEmpty());
    QVERIFY(lines.contains(
        QString("record_%1_%2.dat").arg(month.year()).arg(month.month(), 2, 10, QChar('0'))));
    QVERIFY(lines.contains("Record loaded：3000")); // one page on screen
    QVERIFY(lines.contains(QString("Record loaded：%1").arg(kRecordsPerMonth)));
    QCOMPARE(lines.last(), "Record data saved to " + exported);

    // The whole month in the file, in index order; the page shown matches it.
    const QStringList file = QString::fromUtf8(readAll(exported)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(file.size(), kRecordsPerMonth);
    for (int i : { 0, 2999, 3000, kRecordsPerMonth - 1 })
        QVERIFY2(file.at(i).startsWith(QString("Index%1: (").arg(i)), qPrintable(file.at(i)));
    QVERIFY(lines.contains(file.at(2999)));
    QVERIFY(lines.contains(file.at(2900)));
    QVERIFY(!lines.contains(file.at(2899))); // only the last 100 of a page are shown
}

void tst_Tour::qrCodes()
{
    withDialog("qrcodeBtn", [](QWidget* dlg) {
        const QDateTime start(QDate(2024, 1, 1), QTime(8, 0, 0));
        auto add = [&](const QString& note, const QString& data) {
            type(testutil::child<QLineEdit>(dlg, "qr_note_line"), note);
            type(testutil::child<QLineEdit>(dlg, "qr_data_line"), data);
            testutil::child<QDateTimeEdit>(dlg, "start_time_edit")->setDateTime(start);
            testutil::child<QDateTimeEdit>(dlg, "end_time_edit")->setDateTime(start.addYears(5));
            testutil::click(dlg, "add_btn");
        };
        add("door-a", "QR-A-1");
        add("door-b", "QR-B-2");
        add("door-c", "QR-C-3");
        testutil::click(dlg, "readBtn");
        answerNestedModal([](QWidget* w) { answerInput(w, "door-a"); });
        testutil::click(dlg, "del_by_note_btn");
        answerNestedModal([](QWidget* w) { answerInput(w, "QR-B-2"); });
        testutil::click(dlg, "del_by_data_btn");
        testutil::click(dlg, "readBtn");
        answerNestedModal([](QWidget* w) {
            QTest::mouseClick(
                qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes), Qt::LeftButton);
        });
        testutil::click(dlg, "clear_btn");
        testutil::click(dlg, "readBtn");
    });
    const QStringList lines = take();
    QCOMPARE(lines.filter("QR code added.").size(), 3);
    QCOMPARE(lines.filter(QRegularExpression("^QR code record count：")),
        (QStringList {
            "QR code record count：3", "QR code record count：1", "QR code record count：0" }));
    // The terminal shows each period as it was set.
    const QString period = "[2024-01-01 08:00:00 2029-01-01 08:00:00]: ";
    QCOMPARE(lines.filter(QRegularExpression("^\\[door-")),
        (QStringList { "[door-a]" + period + "QR-A-1", "[door-b]" + period + "QR-B-2",
            "[door-c]" + period + "QR-C-3", "[door-c]" + period + "QR-C-3" }));
    QCOMPARE(lines.filter("QR code deleted.").size(), 2);
    QVERIFY(lines.contains("QR code data cleared."));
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
#include "tst_Tour.moc"
