// The factory system-settings dialog: the serial number's field, generation
// and sending, and the firmware file choice.

#include "ConfigFixture.h"
#include "Modal.h"
#include "ui/dialogs/setSysInfoDlg.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

// Drives the dialog through its widgets and checks what the fields show, which lines reach the log
// and which requests reach the scripted terminal. Before each test or data row, init() connects a
// new link and builds a dialog on its client and log; cleanup() then drops the dialog before the
// link. Replies and file dialog answers must be prepared before the click that uses them, because
// the checks follow without waiting.
class tst_setSysInfoDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void serialField();
    void setSerial_data();
    void setSerial();
    void generate();
    void otaFile();

private:
    void click(const char* name) { testutil::click(m_dlg.get(), name); }
    QLineEdit* edit(const char* name) const { return m_dlg->findChild<QLineEdit*>(name); }

    std::unique_ptr<cfgtest::Link> m_link;
    std::unique_ptr<setSysInfoDlg> m_dlg;
};

void tst_setSysInfoDlg::init()
{
    m_link = std::make_unique<cfgtest::Link>();
    QVERIFY(m_link->connect());
    m_dlg = std::make_unique<setSysInfoDlg>(m_link->client.get(), m_link->hint.get());
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

void tst_setSysInfoDlg::cleanup()
{
    // An answer still pending means that a file dialog the test expected never opened.
    QCOMPARE(testutil::pendingModalAnswers(), 0);
    m_dlg.reset();
    m_link.reset();
}

void tst_setSysInfoDlg::serialField()
{
    // Typing key by key puts each character through the field's own filter. Of these 18 characters
    // the five that are neither letters nor digits are dropped, which leaves 13.
    QTest::keyClicks(edit("serialEdit"), "ab-C_1 +2.34567890");
    QCOMPARE(edit("serialEdit")->text(), QString("abC1234567890"));
    // X and Y bring the text to 15 characters, the exclamation mark is dropped, and Z no longer
    // fits.
    QTest::keyClicks(edit("serialEdit"), "XY!Z");
    QCOMPARE(edit("serialEdit")->text(), QString("abC1234567890XY"));
    QVERIFY(edit("otaFileEdit")->isReadOnly());
}

void tst_setSysInfoDlg::setSerial_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("payload"); // empty: nothing is sent
    QTest::addColumn<QStringList>("lines");
    // The explicit size of 16 keeps the closing zero byte, which is part of the payload: 15
    // characters plus the zero.
    QTest::newRow("15 characters") << "CV2403abcDEF123" << QByteArray("CV2403abcDEF123\0", 16)
                                   << QStringList { "Serial number set succeded." };
    QTest::newRow("14 characters")
        << "CV2403abcDEF12" << QByteArray() << QStringList { "Wrong format of serial number." };
    QTest::newRow("empty") << "" << QByteArray()
                           << QStringList { "Wrong format of serial number." };
}

void tst_setSysInfoDlg::setSerial()
{
    QFETCH(QString, serial);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, lines);
    edit("serialEdit")->setText(serial);
    // A reply is queued only for the row that should send; the other rows must be refused before
    // anything goes out.
    if (!payload.isEmpty())
        m_link->term->enqueue(FakeTerminal::status(0));
    click("setSerialBtn");
    QCOMPARE(m_link->lines(), lines);
    QCOMPARE(m_link->term->requests().size(), payload.isEmpty() ? 0 : 1);
    if (!payload.isEmpty()) {
        // The 22 bytes are 6 of header and 16 of payload.
        QCOMPARE(m_link->term->lastRequest().size(), 22);
        QCOMPARE(m_link->lastPayload(), payload);
    }
    QCOMPARE(edit("serialEdit")->text(), serial);
}

void tst_setSysInfoDlg::generate()
{
    edit("serialEdit")->setText("old");
    const QDate today = QDate::currentDate();
    click("randomSerialBtn");
    // Year and month are padded to two digits, so March 2024 gives CV2403. With nine more
    // characters the serial has the 15 that setSerial() shows being accepted.
    const QString prefix = QString("CV%1%2")
                               .arg(today.year() % 100, 2, 10, QChar('0'))
                               .arg(today.month(), 2, 10, QChar('0'));
    QVERIFY2(QRegularExpression("^" + prefix + "[0-9A-Za-z]{9}$")
                 .match(edit("serialEdit")->text())
                 .hasMatch(),
        qPrintable(edit("serialEdit")->text()));
    // Generating only fills the field; sending takes a separate click.
    QVERIFY(m_link->term->requests().isEmpty());
}

void tst_setSysInfoDlg::otaFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fw.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    // The file dialog is modal, so its answer must be in place before the click that opens it.
    testutil::answerFileDialog(path);
    click("selectOtaFileBtn");
    QCOMPARE(edit("otaFileEdit")->text(), path);
    // A second dialog that returns no path must leave the earlier choice in the field.
    testutil::answerFileDialog(QString());
    click("selectOtaFileBtn");
    QCOMPARE(edit("otaFileEdit")->text(), path);

    // Even with a file chosen, the button only writes a line and sends nothing.
    click("otaBtn");
    QCOMPARE(m_link->lines(), QStringList { "Not supported for now." });
    QVERIFY(m_link->term->requests().isEmpty());
}

QTEST_MAIN(tst_setSysInfoDlg)
#include "tst_setSysInfoDlg.moc"
