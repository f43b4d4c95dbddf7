// The access-record and QR-code dialogs against the terminal simulator,
// in-process: a month of several thousand records listed and exported, QR
// codes added, listed and removed.

#include "Modal.h"
#include "TestUtil.h"
#include "documents/RecordDoc.h"
#include "link/CmdClient.h"
#include "sim/TerminalServer.h"
#include "ui/dialogs/AccessRecordDlg.h"
#include "ui/dialogs/QRCodeDialog.h"
#include "ui/hintlog/HintLog.h"

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <memory>

// Runs the dialogs against a simulator filled with a known number of records per month and checks
// both the log and the model after each click. Expected record lines are built by passing the
// model's own record and its index to recordLine(), so no record text is written out here. Within
// each test the order matters: the steps that read need what the model holds, and the deletion
// that empties it comes last.
class tst_DataSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordsOfAMonth();
    void qrCodes();

private:
    QStringList log() const { return testutil::lines(m_hint.get()); }

    std::unique_ptr<QTextEdit> m_hint;
    std::unique_ptr<sim::TerminalServer> m_sim;
    std::unique_ptr<CmdClient> m_client;
};

void tst_DataSim::init()
{
    sim::ModelOptions options;
    // Set before the server is built, which takes the options in its constructor. 3500 lies beyond
    // index 2999, where the list ends, while the export must hold all of them.
    options.recordsPerMonth = 3500;
    m_sim = std::make_unique<sim::TerminalServer>(options);
    QVERIFY(m_sim->listen());
    m_hint = std::make_unique<QTextEdit>();
    m_client = std::make_unique<CmdClient>();
    hintlog::attach(m_client.get(), &CmdClient::hintLine, m_hint.get());
    QVERIFY(m_client->connectDevice("127.0.0.1", m_sim->serverPort()));
    m_hint->clear();
}

void tst_DataSim::cleanup()
{
    m_client.reset();
    m_sim.reset();
    m_hint.reset();
}

void tst_DataSim::recordsOfAMonth()
{
    // addMonths() shortens the day where needed (31 March gives the last day of February); only
    // the year and month are used below.
    const QDate month = QDate::currentDate().addMonths(-1);
    QCOMPARE(m_sim->model().recordCount(month.year(), month.month()), 3500);
    AccessRecordDlg dlg(m_client.get(), m_hint.get(), nullptr);
    dlg.findChild<QDateEdit*>("monthEdit")->setDate(month);
    dlg.show();

    testutil::click(&dlg, "getRecordFilesBtn");
    QVERIFY(log().first().startsWith("Data loaded："));
    QVERIFY(log().size() > 1 && !log().contains("json parsing failed."));

    m_hint->clear();
    testutil::click(&dlg, "readRecordBtn");
    // 100 record lines and two others; the last record shown has index 2999, although the month
    // goes on to 3499.
    QCOMPARE(log().size(), 2 + 100);
    QCOMPARE(log().last(),
        documents::records::recordLine(
            m_sim->model().record(month.year(), month.month(), 2999), 2999));

    m_hint->clear();
    const QString path = AccessRecordDlg::exportPath(month.year(), month.month());
    testutil::click(&dlg, "exportRecordBtn");
    // Only the last two lines are compared, so lines logged earlier during the export do not
    // matter.
    QCOMPARE(log().mid(log().size() - 2),
        (QStringList { "Record loaded：3500", QString("Record data saved to %1").arg(path) }));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    // Removed once its content is in memory, so a failing comparison below leaves no file behind.
    QFile::remove(path);
    // Each of the 3500 records ends in a newline, so the split gives 3501 parts, the last one
    // empty.
    QCOMPARE(lines.size(), 3501);
    QVERIFY(lines.last().isEmpty());
    // The first two records, both sides of the step from 2999 to 3000, and the last one.
    for (int i : { 0, 1, 2999, 3000, 3499 })
        QCOMPARE(QString::fromUtf8(lines[i]),
            documents::records::recordLine(
                m_sim->model().record(month.year(), month.month(), i), i));

    m_hint->clear();
    testutil::click(&dlg, "delRecordBtn");
    QCOMPARE(log(), QStringList { "Record deleted." });
    QCOMPARE(m_sim->model().recordCount(month.year(), month.month()), 0);
}

void tst_DataSim::qrCodes()
{
    QRCodeDialog dlg(m_client.get(), m_hint.get(), nullptr);
    dlg.show();
    dlg.findChild<QLineEdit*>("qr_note_line")->setText("gate 门");
    dlg.findChild<QLineEdit*>("qr_data_line")->setText("https://x/1");
    // The start keeps its initial value; the end has to be later, or Add refuses the times.
    dlg.findChild<QDateTimeEdit*>("end_time_edit")
        ->setDateTime(QDateTime(QDate(2030, 1, 1), QTime(12, 0)));
    testutil::click(&dlg, "add_btn");
    QCOMPARE(log(), QStringList { "QR code added." });
    QCOMPARE(m_sim->model().qrCount(), 1);
    testutil::click(&dlg, "add_btn"); // the same data again
    QCOMPARE(log().last(), QString("Duplicate QR code data."));

    m_hint->clear();
    testutil::click(&dlg, "readBtn");
    QCOMPARE(log().at(1), QString("QR code record count：1"));
    // The two times between the note and the data are left unchecked.
    QVERIFY2(log().at(2).startsWith("[gate 门][") && log().at(2).endsWith("]: https://x/1"),
        qPrintable(log().at(2)));

    m_hint->clear();
    testutil::whenModal([](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        QVERIFY(input);
        // The same text as the note added above, so that the non-ASCII character has to match on
        // removal too.
        input->setTextValue("gate 门");
        input->accept();
    });
    testutil::click(&dlg, "del_by_note_btn");
    QCOMPARE(log(), QStringList { "QR code deleted." });
    QCOMPARE(m_sim->model().qrCount(), 0);
}

QTEST_MAIN(tst_DataSim)
#include "tst_DataSim.moc"
