// The access-record dialog against the scripted terminal: Load Logs' window of
// the first page, Export Logs' paging, file lines and retry bound, Acquire
// Logs' list, Delete and Clear.

#include "FakeTerminal.h"
#include "RecordPages.h"
#include "TestUtil.h"
#include "link/CmdClient.h"
#include "ui/dialogs/AccessRecordDlg.h"
#include "ui/hintlog/HintLog.h"
#include "wire/Wire.h"

#include <QDateEdit>
#include <QFile>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <memory>

// Drives the dialog's buttons by object name against a fake terminal whose replies are queued
// before the click, then compares three things: the requests the terminal received, the lines in
// the hint log and the files written. Qt Test runs init() and cleanup() around every data row, so
// each row gets a new terminal, client and dialog and leaves no export file behind. Replies are
// used up in queue order, so a test must enqueue them in the order the dialog will ask. Request
// checks look at everything received since init(), not just since the last click.
class tst_AccessRecordDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void monthRange();
    void loadShowsLastOfFirstPage_data();
    void loadShowsLastOfFirstPage();
    void exportPages_data();
    void exportPages();
    void exportRetriesFailedPage_data();
    void exportRetriesFailedPage();
    void exportFileCannotOpen();
    void exportDialogClosedDuringWait();
    void acquireLogs_data();
    void acquireLogs();
    void deleteAndClear();

private:
    void click(const char* name) { testutil::click(m_dlg.get(), name); }
    QStringList log() const { return testutil::lines(m_hint.get()); }
    // Start indexes of the readRecord requests seen (all ones for a wrong month).
    QList<quint32> readStarts() const;
    // Built from m_date alone through a static function, so it still works once a test has
    // destroyed the dialog.
    QString exportFile() const
    {
        return AccessRecordDlg::exportPath(m_date.year(), m_date.month());
    }
    QString partialFile() const
    {
        return exportFile().replace(QLatin1String(".txt"), QLatin1String(".partial.txt"));
    }

    // The month set in the dialog; the expected requests and file names are derived from it, so it
    // must stay in step with monthEdit.
    QDate m_date;
    // Declared in order of dependence: the dialog is given raw pointers to the client and the log,
    // so implicit destruction, which runs in reverse, takes the dialog first.
    std::unique_ptr<QTextEdit> m_hint;
    std::unique_ptr<FakeTerminal> m_term;
    std::unique_ptr<CmdClient> m_client;
    std::unique_ptr<AccessRecordDlg> m_dlg;
};

void tst_AccessRecordDlg::init()
{
    m_hint = std::make_unique<QTextEdit>();
    m_term = std::make_unique<FakeTerminal>();
    m_client = std::make_unique<CmdClient>();
    hintlog::attach(m_client.get(), &CmdClient::hintLine, m_hint.get());
    QVERIFY(m_client->connectDevice("127.0.0.1", m_term->port()));
    m_dlg = std::make_unique<AccessRecordDlg>(m_client.get(), m_hint.get(), nullptr);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    // A month within the selector's range, other than the current one.
    m_date = QDate::currentDate().addMonths(-2);
    m_dlg->findChild<QDateEdit*>("monthEdit")->setDate(m_date);
    // Drops whatever connecting and opening the dialog logged, so that tests can compare the whole
    // log exactly.
    m_hint->clear();
    // The client's connect can succeed before the terminal's side has handled the new connection,
    // which needs the event loop to run.
    QTRY_VERIFY(m_term->hasPeer());
}

void tst_AccessRecordDlg::cleanup()
{
    // The paths need only m_date. Removing a file that was never written just returns false, which
    // is ignored here.
    QFile::remove(exportFile());
    QFile::remove(partialFile());
    // Users go before what they point to. The reset does nothing when a test has already closed
    // the dialog.
    m_dlg.reset();
    m_client.reset();
    m_term.reset();
    m_hint.reset();
}

// Picks the page requests out of all traffic: 6 bytes up to and including the command code, then a
// 2-byte year, a 1-byte month and a 4-byte start index, 13 in all. A wrong month becomes an index
// no test expects, so a comparison of starts checks the month too.
QList<quint32> tst_AccessRecordDlg::readStarts() const
{
    QList<quint32> starts;
    for (const QByteArray& f : m_term->requests()) {
        if (f.size() == 13 && quint8(f[5]) == 0x43) {
            const auto* p = reinterpret_cast<const quint8*>(f.constData());
            // Every page is asked for the selected month.
            const bool month = wire::getU16(p + 6) == m_date.year() && p[8] == m_date.month();
            starts << (month ? wire::getU32(p + 9) : 0xFFFFFFFFu);
        }
    }
    return starts;
}

void tst_AccessRecordDlg::monthRange()
{
    // init() has moved the month of the shared dialog, so the default date can only be seen on a
    // new one.
    AccessRecordDlg fresh(m_client.get(), m_hint.get(), nullptr);
    auto* month = fresh.findChild<QDateEdit*>("monthEdit");
    const QDate today = QDate::currentDate();
    QCOMPARE(month->date(), today);
    QCOMPARE(month->displayFormat(), QString("yyyy-MM"));
    QCOMPARE(month->minimumDate(), today.addMonths(-36));
    QCOMPARE(month->maximumDate(), today.addMonths(12));
    QCOMPARE(fresh.windowTitle(), QString("Access Record Management"));
    QCOMPARE(fresh.size(), QSize(370, 200));
}

void tst_AccessRecordDlg::loadShowsLastOfFirstPage_data()
{
    QTest::addColumn<quint32>("count"); // announced
    QTest::addColumn<quint32>("held"); // records really in the reply
    QTest::addColumn<int>("first"); // first index shown, -1 for none
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("shortPage");

    QTest::newRow("empty month") << 0u << 0u << -1 << -1 << false;
    // At most the last 100 records of the page are listed: 250 records give indexes 150 to 249.
    QTest::newRow("250 records") << 250u << 250u << 150 << 249 << false;
    QTest::newRow("3000 records") << 3000u << 3000u << 2900 << 2999 << false;
    QTest::newRow("count beyond the data") << 40u << 30u << -1 << -1 << true;
}

void tst_AccessRecordDlg::loadShowsLastOfFirstPage()
{
    QFETCH(quint32, count);
    QFETCH(quint32, held);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, shortPage);

    // The reply carries `held` records but announces `count`; the two differ only in the
    // short-page row.
    m_term->enqueue(testrec::page(0, held, count));
    click("readRecordBtn");

    QCOMPARE(readStarts(), QList<quint32> { 0 });
    // A count beyond the bytes is no page: nothing of it is shown.
    QStringList expected { QString("The terminal's reply to readRecord is malformed (%1 bytes "
                                   "received).")
                               .arg(8 + held * 100) };
    // The two messages count differently. The malformed one gives 8 bytes plus 100 per record, so
    // 30 records make 3008; the success line gives 5 fewer, so 250 records make 25003.
    if (!shortPage)
        expected = QStringList { QString("The loaded data count：%1").arg(3 + held * 100),
            QString("Record loaded：%1").arg(count) };
    // With first at -1 the loop adds nothing, so an empty or refused page must leave no record
    // lines.
    for (int i = first; first >= 0 && i <= last; ++i)
        expected << testrec::numberedLine(quint32(i));
    QCOMPARE(log(), expected);
}

void tst_AccessRecordDlg::exportPages_data()
{
    QTest::addColumn<quint32>("total");
    QTest::addColumn<QList<quint32>>("starts");

    // Even an empty month takes one request and leaves a file, of zero lines.
    QTest::newRow("empty month") << 0u << QList<quint32> { 0 };
    QTest::newRow("250") << 250u << QList<quint32> { 0 };
    // A full page asks for the next one, even when that one is empty.
    QTest::newRow("3000") << 3000u << QList<quint32> { 0, 3000 };
    QTest::newRow("3500") << 3500u << QList<quint32> { 0, 3000 };
}

void tst_AccessRecordDlg::exportPages()
{
    QFETCH(quint32, total);
    QFETCH(QList<quint32>, starts);

    // The subtraction is unsigned but cannot wrap, as no start exceeds its total. For 3500 the
    // pages hold 3000 and 500 records; for 3000 they hold 3000 and 0.
    for (quint32 start : starts)
        m_term->enqueue(testrec::page(start, qMin(total - start, 3000u)));
    click("exportRecordBtn");

    QCOMPARE(readStarts(), starts);
    const QStringList lines = log();
    QCOMPARE(lines.mid(lines.size() - 2),
        (QStringList { QString("Record loaded：%1").arg(total),
            QString("Record data saved to %1").arg(exportFile()) }));

    QFile file(exportFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QCOMPARE(content.count('\n'), int(total));
    QVERIFY(total == 0 || content.endsWith('\n'));
    const QList<QByteArray> fileLines = content.split('\n');
    // Comparing by index across the page boundary shows that no record is lost, repeated or
    // reordered. The empty piece that split() leaves after the final newline is not reached.
    for (quint32 i = 0; i < total; ++i)
        QCOMPARE(QString::fromUtf8(fileLines[int(i)]), testrec::numberedLine(i));
}

void tst_AccessRecordDlg::exportRetriesFailedPage_data()
{
    QTest::addColumn<int>("failures"); // failed answers to the second page
    QTest::addColumn<bool>("complete");

    QTest::newRow("recovers after two failures") << 2 << true;
    QTest::newRow("gives up after three") << 3 << false;
}

void tst_AccessRecordDlg::exportRetriesFailedPage()
{
    QFETCH(int, failures);
    QFETCH(bool, complete);

    m_term->enqueue(testrec::page(0, 3000));
    for (int i = 0; i < failures; ++i)
        m_term->enqueue(FakeTerminal::status(5));
    // Ten records are less than a full page, so the export ends here with 3010 lines and no
    // further request.
    if (complete)
        m_term->enqueue(testrec::page(3000, 10));
    click("exportRecordBtn");

    // Both rows come to three attempts: two failures and a success, or three failures. The
    // expected starts are 0, 3000, 3000, 3000 either way, and a fourth attempt would lengthen the
    // list.
    const int attempts = complete ? failures + 1 : failures;
    QList<quint32> starts { 0 };
    for (int i = 0; i < attempts; ++i)
        starts << 3000;
    QCOMPARE(readStarts(), starts);
    QCOMPARE(log().count("Unknown error: 5"), failures);

    if (complete) {
        QCOMPARE(testutil::readFile(exportFile()).count('\n'), 3010);
        QCOMPARE(log().last(), QString("Record data saved to %1").arg(exportFile()));
    } else {
        // What was read is kept in the partial file that the last line names.
        QVERIFY(!QFile::exists(exportFile()));
        QCOMPARE(testutil::readFile(partialFile()).count('\n'), 3000);
        QCOMPARE(log().last(),
            QString("Export stopped: the page from index 3000 could not be read in 3 attempts. "
                    "3000 records were kept in %1.")
                .arg(partialFile()));
        // The total belongs to a finished export only.
        QVERIFY(!log().contains("Record loaded：3000"));
    }
}

void tst_AccessRecordDlg::exportFileCannotOpen()
{
    // A directory in the file's place cannot be opened for writing.
    QVERIFY(QDir().mkpath(exportFile()));
    click("exportRecordBtn");
    // Removed before the checks, because a failing check leaves the function at once and cleanup()
    // removes files, not directories.
    QDir().rmdir(exportFile());
    QCOMPARE(log(), QStringList { "Fail to save the data file." });
    // The file problem must be found before the terminal is asked for anything.
    QVERIFY(m_term->requests().isEmpty());
}

void tst_AccessRecordDlg::exportDialogClosedDuringWait()
{
    // The reply comes at 300 ms and the dialog is destroyed at 100 ms, while its own slot is still
    // waiting. The second page is queued so that an export that wrongly went on would get an
    // answer and show up in readStarts().
    FakeTerminal::Reply late;
    late.bytes = testrec::page(0, 3000);
    late.delayMs = 300;
    m_term->enqueue(late);
    m_term->enqueue(testrec::page(3000, 3000));
    // Closed while the first page is awaited: the export asks for no more.
    QTimer::singleShot(100, this, [this] { m_dlg.reset(); });
    // Called on the same thread, the slot runs to its end before this returns; the timer fires
    // inside its wait.
    QVERIFY(QMetaObject::invokeMethod(m_dlg.get(), "exportRecordBtnClickAct"));
    QVERIFY(!m_dlg);
    QCOMPARE(readStarts(), QList<quint32> { 0 });
    QVERIFY(!QFile::exists(exportFile()));
    // The page already under way is still written, but under the partial name, since the export
    // did not finish.
    QCOMPARE(testutil::readFile(partialFile()).count('\n'), 3000);
    QVERIFY(!log().join('\n').contains("Record data saved"));
}

void tst_AccessRecordDlg::acquireLogs_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("lines"); // after "Data loaded：%1"

    QTest::newRow("files") << QByteArray(R"({"record_files":["2023_8","2023_9",12]})")
                           << QStringList { "2023_8", "2023_9", "12" };
    QTest::newRow("not json") << QByteArray("no") << QStringList { "json parsing failed." };
    QTest::newRow("member missing") << QByteArray("{}") << QStringList();
    QTest::newRow("root is an array")
        << QByteArray(R"([1,2])")
        << QStringList { "The record-file list is not a JSON object; nothing to show." };
    // A bad entry is reported by its index and the rest still shown. The tags must appear
    // literally, not be taken as formatting.
    QTest::newRow("nested element")
        << QByteArray(R"({"record_files":[{"a":1},"<b>x</b>"]})")
        << QStringList { "Record file entry 0 is not a single value; skipped.", "<b>x</b>" };
}

void tst_AccessRecordDlg::acquireLogs()
{
    QFETCH(QByteArray, doc);
    QFETCH(QStringList, lines);

    m_term->enqueue(FakeTerminal::status(0, doc));
    click("getRecordFilesBtn");
    QCOMPARE(m_term->lastRequest(), QByteArray::fromHex("EAC500000140"));
    // The number is the document's size in bytes, without the status byte: 2 for "no".
    QCOMPARE(log(), QStringList { QString("Data loaded：%1").arg(doc.size()) } + lines);
}

void tst_AccessRecordDlg::deleteAndClear()
{
    m_term->enqueue(FakeTerminal::status(0));
    click("delRecordBtn");
    QByteArray month(3, '\0');
    wire::putU16(reinterpret_cast<quint8*>(month.data()), quint16(m_date.year()));
    month[2] = char(m_date.month());
    // The fifth byte counts what follows it: 4 here for the command code, two year bytes and the
    // month, 1 for the clear request, which has no payload.
    QCOMPARE(m_term->lastRequest(), QByteArray::fromHex("EAC500000441") + month);
    m_term->enqueue(FakeTerminal::status(0));
    click("clearRecordBtn");
    QCOMPARE(m_term->lastRequest(), QByteArray::fromHex("EAC500000142"));
    m_term->enqueue(FakeTerminal::status(3));
    click("clearRecordBtn");
    // The log was not cleared between clicks, so this checks all three outcomes in order. Status 3
    // gives the text without a number, unlike status 5 in the export test.
    QCOMPARE(log(), (QStringList { "Record deleted.", "Record cleared.", "Unknown error." }));
}

QTEST_MAIN(tst_AccessRecordDlg)
#include "tst_AccessRecordDlg.moc"
