// The Settings panel of the main window against a scripted terminal: its nine
// buttons, Get Settings with the system-information lines, Reboot Device
// behind its question, User Config, the dialogs it opens, and Factory Config
// behind the factory access code (kept in a settings file of the test's own).

#include "FakeTerminal.h"
#include "Modal.h"
#include "TestUtil.h"
#include "accesscode/AccessCode.h"
#include "app/MainWindow.h"
#include "ui/dialogs/OutputCfgDlg.h"
#include "ui/dialogs/setSysInfoDlg.h"
#include "ui/dialogs/vendorCfgDlg.h"
#include "wire/Wire.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Runs a real main window against a scripted terminal on the local host and checks what clicks in
// the settings group log, send and open. init() connects the two afresh for each row of test data
// and then empties the log and the request list, so a test can compare both in full. A reply must
// be queued before the click that needs it, and so must the answer to a modal dialog, as the click
// returns only after the dialog has closed. cleanup() fails a row that leaves a dialog answer
// unused.
class tst_SettingsPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void buttons();
    void getSettings_data();
    void getSettings();
    void reboot_data();
    void reboot();
    void userConfig();
    void opensDialogs_data();
    void opensDialogs();
    void factoryConfig_data();
    void factoryConfig();

private:
    // Finds a button by its object name, which can differ from its caption: restartBtn reads "User
    // Config". Gives null for an unknown name.
    QPushButton* button(const char* name) const { return m_window->findChild<QPushButton*>(name); }
    QStringList log() const { return testutil::lines(m_window->hintLog()); }

    QTemporaryDir m_settingsDir;
    std::unique_ptr<FakeTerminal> m_term;
    // Declared after m_term, so that even without cleanup() the window is destroyed before the
    // terminal it is connected to.
    std::unique_ptr<MainWindow> m_window;
};

void tst_SettingsPanel::initTestCase()
{
    // Never the operator's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_settingsDir.isValid());
    // Test mode moves the QStandardPaths locations but not QSettings, so both formats are pointed
    // at the temporary directory as well. setPath() affects only QSettings objects made later, so
    // it has to run before the first window exists.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
}

void tst_SettingsPanel::init()
{
    m_term = std::make_unique<FakeTerminal>();
    m_window = std::make_unique<MainWindow>();
    m_window->findChild<QLineEdit*>("watchPortEdit")->setText("0");
    m_window->findChild<QLineEdit*>("ipEdit")->setText("127.0.0.1");
    m_window->findChild<QSpinBox*>("portSpin")->setValue(m_term->port());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_term->enqueue(FakeTerminal::status(0)); // the listening address
    QTest::mouseClick(button("openBtn"), Qt::LeftButton);
    // An enabled group is taken as the sign that the connection succeeded.
    QVERIFY(m_window->findChild<QGroupBox*>("settingsGroup")->isEnabled());
    // Whatever connecting logged or sent is dropped, so that tests see only the effects of their
    // own clicks.
    m_window->hintLog()->clear();
    m_term->clearRequests();
}

void tst_SettingsPanel::cleanup()
{
    QCOMPARE(testutil::pendingModalAnswers(), 0);
    m_window.reset();
    m_term.reset();
    // A row of factoryConfig() may have stored its own code. Clearing the store brings the default
    // back for the next row.
    QSettings(AccessCode::kOrganisation, AccessCode::kApplication).clear();
}

void tst_SettingsPanel::buttons()
{
    auto* grid
        = qobject_cast<QGridLayout*>(m_window->findChild<QGroupBox*>("settingsGroup")->layout());
    QVERIFY(grid);
    // Both tables are indexed by row, then column, as the grid is: names[1][2] is rebootBtn, which
    // must sit in row 1, column 2 and read "Reboot Device".
    const char* names[3][3] = { { "getSysInfoBtn", "devCfgBtn", "restartBtn" },
        { "sysCfgBtn", "recordBtn", "rebootBtn" }, { "manuCfgBtn", "qrcodeBtn", "getModeBtn" } };
    const char* captions[3][3] = { { "Get Settings", "Device Config", "User Config" },
        { "System Config", "Record Manage", "Reboot Device" },
        { "Factory Config", "QRCode Manage", "Get Work-Mode" } };
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            QPushButton* b = button(names[r][c]);
            QVERIFY2(b, names[r][c]);
            QCOMPARE(grid->itemAtPosition(r, c)->widget(), b);
            QCOMPARE(b->text(), QString(captions[r][c]));
            QCOMPARE(b->size(), QSize(100, 30));
        }
    }
}

void tst_SettingsPanel::getSettings_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("lines");
    // This line tells only that the command was accepted: it also comes before the parse failure
    // in the "not JSON" row, and is absent when the terminal refuses.
    const QString ok = "System info acquiring succeeded.";
    QTest::newRow("two members") << FakeTerminal::status(
        0, R"({"dev_name":"T1","max_user_num":5000})")
                                 << QStringList { ok, "Device Name：T1",
                                        "System User Volume：5000" };
    QTest::newRow("null firmware")
        << FakeTerminal::status(0, R"({"fw_version":null,"dev_serial":"S"})")
        << QStringList { ok, "Device Serial Number：S" };
    QTest::newRow("device text is plain text") << FakeTerminal::status(
        0, R"({"dev_name":"<b>x</b>"})") << QStringList { ok, "Device Name：<b>x</b>" };
    QTest::newRow("not JSON") << FakeTerminal::status(0, "<html>")
                              << QStringList { ok, "JSON parsing failed." };
    QTest::newRow("command refused") << FakeTerminal::status(1) << QStringList { "Unknown error." };
    // One byte over wire::kDocCapacity. The expected text has the sizes written out, so a change
    // of that constant needs a change here too.
    QTest::newRow("longer than the buffer")
        << FakeTerminal::status(0, QByteArray(wire::kDocCapacity + 1, ' '))
        << QStringList { "The terminal's reply to getSysInfo holds 3077 bytes of data, more than "
                         "the 3076 bytes that fit; it was not read." };
}

void tst_SettingsPanel::getSettings()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);
    m_term->enqueue(reply);
    QTest::mouseClick(button("getSysInfoBtn"), Qt::LeftButton);
    // The frame is eac5, a three-byte length of 1, then the command byte 17 in hex. It is the same
    // in every row, whatever the reply.
    QCOMPARE(m_term->lastRequest(), QByteArray::fromHex("eac500000117"));
    QCOMPARE(log(), lines);
}

void tst_SettingsPanel::reboot_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("yes") << int(QMessageBox::Yes)
                         << QStringList { "The system will restart after 10 seconds." };
    QTest::newRow("no") << int(QMessageBox::No) << QStringList();
    // QMessageBox::Escape serves only as a marker for pressing the key. With just Yes and No in
    // the box, Qt by default treats No as the escape button, so this row expects the same silence
    // as "no".
    QTest::newRow("escaped") << int(QMessageBox::Escape) << QStringList();
}

void tst_SettingsPanel::reboot()
{
    QFETCH(int, answer);
    QFETCH(QStringList, lines);
    testutil::whenModal([answer](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString("warning"));
        QCOMPARE(box->text(), QString("Sure to reboot the system?"));
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::StandardButton(answer))->click();
    });
    if (!lines.isEmpty())
        m_term->enqueue(FakeTerminal::status(0));
    QTest::mouseClick(button("rebootBtn"), Qt::LeftButton);
    QCOMPARE(log(), lines);
    // The line count doubles as the request count: a confirmed reboot gives one line and one
    // request, a declined one gives neither.
    QCOMPARE(m_term->requests().size(), lines.size());
    if (!lines.isEmpty())
        QCOMPARE(m_term->lastRequest(), QByteArray::fromHex("eac5000001ef"));
}

void tst_SettingsPanel::userConfig()
{
    QTest::mouseClick(button("restartBtn"), Qt::LeftButton);
    QCOMPARE(log(), QStringList { "Not supported for now." });
    QVERIFY(m_term->requests().isEmpty());
}

void tst_SettingsPanel::opensDialogs_data()
{
    QTest::addColumn<QByteArray>("buttonName");
    QTest::addColumn<QByteArray>("className");
    QTest::newRow("Device Config") << QByteArray("devCfgBtn") << QByteArray("vendorCfgDlg");
    QTest::newRow("System Config") << QByteArray("sysCfgBtn") << QByteArray("OutputCfgDlg");
    QTest::newRow("Record Manage") << QByteArray("recordBtn") << QByteArray("AccessRecordDlg");
    QTest::newRow("QRCode Manage") << QByteArray("qrcodeBtn") << QByteArray("QRCodeDialog");
}

void tst_SettingsPanel::opensDialogs()
{
    QFETCH(QByteArray, buttonName);
    QFETCH(QByteArray, className);
    QByteArray seen;
    QWidget* parent = nullptr;
    testutil::whenModal([&](QWidget* w) {
        seen = w->metaObject()->className();
        parent = w->parentWidget();
        static_cast<QDialog*>(w)->reject();
    });
    QTest::mouseClick(button(buttonName), Qt::LeftButton);
    QCOMPARE(seen, className);
    QCOMPARE(parent, m_window.get());
    // Destroyed when it closes: nothing of it survives the opening.
    QVERIFY(!m_window->findChild<QDialog*>());
}

void tst_SettingsPanel::factoryConfig_data()
{
    QTest::addColumn<QString>("changedTo"); // the stored code; null: the default
    QTest::addColumn<QString>("typed"); // null: cancel
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("lines");
    const QStringList wrong { "Wrong secret key." };
    QTest::newRow("default code") << QString() << "qowarp852" << true << QStringList();
    QTest::newRow("wrong") << QString() << "qowarp853" << false << wrong;
    QTest::newRow("case matters") << QString() << "QOWARP852" << false << wrong;
    QTest::newRow("not trimmed") << QString() << "qowarp852 " << false << wrong;
    // Empty is not null: an empty code is submitted and refused with a log line, while the null
    // one in the next row cancels the prompt and logs nothing.
    QTest::newRow("empty") << QString() << "" << false << wrong;
    QTest::newRow("cancelled") << QString() << QString() << false << QStringList();
    QTest::newRow("changed code") << "n3w-c0de"
                                  << "n3w-c0de" << true << QStringList();
    QTest::newRow("default after a change") << "n3w-c0de"
                                            << "qowarp852" << false << wrong;
}

void tst_SettingsPanel::factoryConfig()
{
    QFETCH(QString, changedTo);
    QFETCH(QString, typed);
    QFETCH(bool, opens);
    QFETCH(QStringList, lines);
    // QSettings objects for the same organisation and application share their data within a
    // process, so a code stored through this one is visible to others at once, without a sync().
    QSettings settings(AccessCode::kOrganisation, AccessCode::kApplication);
    if (!changedTo.isNull())
        AccessCode(&settings).set(changedTo);

    testutil::whenModal([typed](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        QVERIFY(input);
        QCOMPARE(input->windowTitle(), QString("Vendor secret key"));
        QCOMPARE(input->labelText(), QString("secret key"));
        QCOMPARE(input->textEchoMode(), QLineEdit::Password);
        QVERIFY(input->textValue().isEmpty());
        if (typed.isNull())
            return input->reject();
        input->setTextValue(typed);
        input->accept();
    });
    bool opened = false;
    // Answers are used in the order they are given: the code prompt first, then this dialog. It is
    // queued only where the dialog should open, since cleanup() counts an unused answer as a
    // failure.
    if (opens) {
        testutil::whenModal([&](QWidget* w) {
            // Unlike the dialogs in opensDialogs(), this one must have no parent and stand as a
            // window of its own.
            opened = qobject_cast<setSysInfoDlg*>(w) && !w->parentWidget() && w->isWindow();
            static_cast<QDialog*>(w)->reject();
        });
    }
    QTest::mouseClick(button("manuCfgBtn"), Qt::LeftButton);
    QCOMPARE(opened, opens);
    QCOMPARE(log(), lines);
    QVERIFY(m_term->requests().isEmpty());
}

QTEST_MAIN(tst_SettingsPanel)
#include "tst_SettingsPanel.moc"
