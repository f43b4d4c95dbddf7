// The month export against the scripted terminal, without a window: into a
// QBuffer (paging, the stops that keep a hostile terminal from running it for
// ever, the count after a failed write) and into a file (the temporary file,
// the partial file, an earlier export left alone).

#include "FakeTerminal.h"
#include "RecordPages.h"
#include "TestUtil.h"
#include "documents/RecordDoc.h"
#include "link/CmdClient.h"
#include "recordexport/RecordExport.h"
#include "wire/Wire.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>
#include <utility>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Checks the month export by queueing the terminal's replies, running the export, and comparing
// three things: the page starts it asked for, the result it returns, and the bytes it wrote. The
// replies must be queued before the export begins, as the terminal gives them out in order, one
// per request. Most scripts turn on the full page of 3000 records: a full page makes the export
// ask for the next, a shorter one ends the month. Each test gets a fresh terminal and a connected
// client from init. This constant is the largest index that a request's 32-bit field can hold.
constexpr quint32 kTop = std::numeric_limits<quint32>::max();

// Replies the terminal gives, in order: a page (first index, records) or a
// failure (first < 0).
struct Answer
{
    // Signed and 64 bits wide, so that indexes up to kTop fit and negative values stay free to
    // mean a failure.
    qint64 first;
    // The number of records in the page; not used for a failure.
    quint32 held;
};

} // namespace

// Lets QList<Answer> be a column of test data and be fetched again. It stands outside the unnamed
// namespace because the macro specialises a Qt template and must be used at global scope.
Q_DECLARE_METATYPE(QList<Answer>)

class tst_RecordExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pagesAndStops_data();
    void pagesAndStops();
    void lateReplyIsNotReadAsTheNext_data();
    void lateReplyIsNotReadAsTheNext();
    void formatHeaderAndProgress();
    void countsOnlyWhatReachedTheFile();
    void intoFile_data();
    void intoFile();
    void diskFillsDuringAPage();
    void unusablePathSendsNothing();
    void relativePath();

private:
    QList<quint32> readStarts() const;
    void answer(const QList<Answer>& answers);

    std::unique_ptr<FakeTerminal> m_term;
    std::unique_ptr<CmdClient> m_client;
};

void tst_RecordExport::init()
{
    m_term = std::make_unique<FakeTerminal>();
    m_client = std::make_unique<CmdClient>();
    QVERIFY(m_client->connectDevice("127.0.0.1", m_term->port()));
    // The client can count as connected before the terminal's event loop has accepted it, so the
    // test waits for the peer.
    QTRY_VERIFY(m_term->hasPeer());
}

void tst_RecordExport::cleanup()
{
    // The client goes first, so its link closes while the terminal still exists.
    m_client.reset();
    m_term.reset();
}

// Gives the start index of each page request in the order received. Repeats stay in the list, so a
// page tried three times shows as 3000, 3000, 3000.
QList<quint32> tst_RecordExport::readStarts() const
{
    QList<quint32> starts;
    // A page request is told by its length and the byte at offset 5. With 13 bytes, the four-byte
    // start index at offset 9 ends exactly at the end of the frame.
    for (const QByteArray& f : m_term->requests())
        if (f.size() == 13 && quint8(f[5]) == 0x43)
            starts << wire::getU32(reinterpret_cast<const quint8*>(f.constData()) + 9);
    return starts;
}

// Queues one reply per entry: a failure status for a negative first, otherwise a page of held
// records numbered from first.
void tst_RecordExport::answer(const QList<Answer>& answers)
{
    for (const Answer& a : answers)
        m_term->enqueue(
            a.first < 0 ? FakeTerminal::status(5) : testrec::page(quint32(a.first), a.held));
}

void tst_RecordExport::pagesAndStops_data()
{
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<quint32>("firstIndex");
    QTest::addColumn<quint64>("maxRecords");
    QTest::addColumn<QList<quint32>>("starts"); // pages asked for
    QTest::addColumn<quint32>("firstWritten");
    QTest::addColumn<quint64>("written");
    QTest::addColumn<quint32>("nextIndex");
    QTest::addColumn<QString>("stopReason"); // empty: complete

    // The export's own limit, far enough away that only the row with a smaller one stops at it.
    const quint64 bound = recordexport::kMaxMonthRecords;
    // The first page is full, so index 3000 is asked for; the 500 records there end the month, and
    // the next index is 3000 + 500 = 3500.
    QTest::newRow("two pages") << QList<Answer> { { 0, 3000 }, { 3000, 500 } } << 0u << bound
                               << QList<quint32> { 0, 3000 } << 0u << quint64(3500) << 3500u
                               << QString();
    // A first page without records is a complete export of nothing, not a failure.
    QTest::newRow("empty month") << QList<Answer> { { 0, 0 } } << 0u << bound
                                 << QList<quint32> { 0 } << 0u << quint64(0) << 0u << QString();
    // A terminal that ignores the start index answers every page with the first.
    QTest::newRow("page repeats") << QList<Answer> { { 0, 3000 }, { 0, 3000 } } << 0u << bound
                                  << QList<quint32> { 0, 3000 } << 0u << quint64(3000) << 3000u
                                  << "Export stopped: the page from index 3000 repeats the page "
                                     "from index 0 byte for byte.";
    // Two pages in turn: each page is compared with every page of the month.
    QTest::newRow("pages alternate")
        << QList<Answer> { { 0, 3000 }, { 3000, 3000 }, { 0, 3000 }, { 3000, 3000 } } << 0u << bound
        << QList<quint32> { 0, 3000, 6000 } << 0u << quint64(6000) << 6000u
        << "Export stopped: the page from index 6000 repeats the page from index 0 byte for "
           "byte.";
    // The limit is met exactly after two full pages. Both are written, and the third page is not
    // asked for.
    QTest::newRow("bound of the month")
        << QList<Answer> { { 0, 3000 }, { 3000, 3000 } } << 0u << quint64(6000)
        << QList<quint32> { 0, 3000 } << 0u << quint64(6000) << 6000u
        << "Export stopped: the month passes 6000 records, more than a terminal keeps in a month.";
    // The page starts at 4294967295 - 2999 = 4294964296, so its last record has the largest index
    // and all 3000 are written. The next start would be 4294967296, which no request can carry, so
    // nextIndex stays at kTop. The record limit is raised to its maximum so that it cannot stop
    // the export first.
    QTest::newRow("next start past 32 bits")
        << QList<Answer> { { kTop - 2999, 3000 } } << kTop - 2999
        << std::numeric_limits<quint64>::max() << QList<quint32> { kTop - 2999 } << kTop - 2999
        << quint64(3000) << kTop
        << "Export stopped: index 4294967296 is past the largest index a request can ask for "
           "(4294967295).";
    // Starting at 4294967286, only ten of the 3000 records have an index that fits in 32 bits.
    // Those ten are written, and nextIndex stays at the start of this page because the page was
    // not written whole.
    QTest::newRow("page numbered past 32 bits")
        << QList<Answer> { { kTop - 9, 3000 } } << kTop - 9 << std::numeric_limits<quint64>::max()
        << QList<quint32> { kTop - 9 } << kTop - 9 << quint64(10) << kTop - 9
        << "Export stopped: index 4294967296 is past the largest index a request can ask for "
           "(4294967295).";
    // Each failed reply uses up one attempt, so start 3000 is asked for three times. The first
    // page's records still count as written.
    QTest::newRow("page cannot be read")
        << QList<Answer> { { 0, 3000 }, { -1, 0 }, { -1, 0 }, { -1, 0 } } << 0u << bound
        << QList<quint32> { 0, 3000, 3000, 3000 } << 0u << quint64(3000) << 3000u
        << "Export stopped: the page from index 3000 could not be read in 3 attempts.";
}

void tst_RecordExport::pagesAndStops()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(quint32, firstIndex);
    QFETCH(quint64, maxRecords);
    QFETCH(QList<quint32>, starts);
    QFETCH(quint32, firstWritten);
    QFETCH(quint64, written);
    QFETCH(quint32, nextIndex);
    QFETCH(QString, stopReason);

    answer(answers);
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    recordexport::ExportOptions options;
    options.firstIndex = firstIndex;
    options.maxRecords = maxRecords;
    const recordexport::ExportResult r
        = recordexport::exportMonth(*m_client, 2023, 9, out, options);

    QCOMPARE(readStarts(), starts);
    QCOMPARE(r.complete, stopReason.isEmpty());
    QCOMPARE(r.written, written);
    QCOMPARE(r.nextIndex, nextIndex);
    QCOMPARE(r.stopReason, stopReason);
    // The stop line is the reason followed by the number of records written.
    if (!r.complete)
        QCOMPARE(r.stopLine, QString("%1 %2 records were written.").arg(stopReason).arg(written));
    const QList<QByteArray> lines = out.data().split('\n');
    // Each record ends with a newline, so the split gives one part more than there are records,
    // and the last part is empty. For an empty month that is one empty part.
    QCOMPARE(quint64(lines.size()), written + 1);
    QVERIFY(lines.last().isEmpty());
    // Checks the first and the last line. With nothing written, written - 1 wraps round to the
    // largest quint64, and the test below skips both values.
    for (quint64 i : { quint64(0), written - 1 })
        if (i < written)
            QCOMPARE(
                QString::fromUtf8(lines[int(i)]), testrec::numberedLine(quint32(firstWritten + i)));
}

void tst_RecordExport::lateReplyIsNotReadAsTheNext_data()
{
    QTest::addColumn<int>("restDelayMs");
    // Later than the wait: the retry's wait met the rest of the first reply
    // (an empty page) or the whole of it (the page again).
    QTest::newRow("rest 1.3 s late") << 1300;
    QTest::newRow("rest 1.5 s late") << 1500;
}

// The first page's reply sends its first three bytes on time and the rest
// after the wait has given up; the page is then read again, whole.
void tst_RecordExport::lateReplyIsNotReadAsTheNext()
{
    QFETCH(int, restDelayMs);
    FakeTerminal::Reply late;
    late.bytes = testrec::page(0, 3000);
    // Three bytes arrive on time and the rest comes restDelayMs later, after the client has
    // stopped waiting.
    late.splitAt = 3;
    late.restDelayMs = restDelayMs;
    m_term->enqueue(late);
    // The whole page for the second attempt. The next reply has fewer than 3000 records and ends
    // the export at 3000 + 1500 = 4500.
    m_term->enqueue(testrec::page(0, 3000));
    m_term->enqueue(testrec::page(3000, 1500));
    QStringList lines;
    QStringList linkNotes;
    // Hint lines and link notes are gathered separately, so that the reconnect can be checked in
    // both.
    connect(m_client.get(), &CmdClient::hintLine, this, [&](const QString& l) { lines << l; });
    connect(m_client.get(), &CmdClient::linkNote, this, [&](const QString& l) { linkNotes << l; });
    QStringList notes;
    recordexport::ExportOptions options;
    options.note = [&](const QString& line) { notes << line; };

    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    const recordexport::ExportResult r
        = recordexport::exportMonth(*m_client, 2026, 1, out, options);
    QVERIFY2(r.complete, qPrintable(r.stopLine + '\n' + lines.join('\n')));
    QCOMPARE(r.written, quint64(4500));
    QCOMPARE(out.data().count('\n'), 4500);
    // Index 0 appears twice because the page was asked for again after the reconnect.
    QCOMPARE(readStarts(), (QList<quint32> { 0, 0, 3000 }));
    QCOMPARE(notes, QStringList { "The page from index 0 is read again (attempt 2 of 3)." });
    QCOMPARE(lines.mid(0, 2),
        (QStringList { "Fail to accept ACK.",
            "The last reply did not arrive whole; reconnecting, so that its late bytes cannot "
            "be read as the next reply." }));
    // The reconnect is the only link note, and it has the same words as the second hint line.
    QCOMPARE(linkNotes, lines.mid(1, 1));
    // One connection from init and one from the reconnect.
    QCOMPARE(m_term->connectionsAccepted(), 2);
    // The late rest went to the connection that was left and was never read.
    QTest::qWait(restDelayMs + 200);
    quint32 count = 0;
    std::vector<char> page(wire::kRecordPageCapacity);
    m_term->enqueue(testrec::page(4500, 1));
    // Once the late bytes have been sent, one more read shows that the new link is still in step.
    // Left-over bytes taken as this reply would not give the single record queued here.
    QVERIFY(m_client->readRecord(2026, 1, page.data(), int(page.size()), 4500, &count));
    QCOMPARE(count, 1u);
}

void tst_RecordExport::formatHeaderAndProgress()
{
    // A full page and then two records: the export ends at 3002 and leaves the page queued next
    // unused.
    answer({ { 0, 3000 },
        {
            3000,
            2,
        } });
    m_term->enqueue(testrec::page(6000, 1, 4)); // never asked for
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    recordexport::ExportOptions options;
    // The header goes out once, before the first record, and does not count as a record.
    options.header = "index\n";
    // Takes the place of the built-in line format. It appends to the page's text and is given the
    // raw record with its index; the text field is read up to its zero byte.
    options.appendRecord = [](QByteArray& page, const char* record, quint32 index) {
        page += QByteArray::number(index) + ','
            + QByteArray(record + documents::records::kText1Offset) + '\n';
    };
    QList<quint64> progress;
    options.progress = [&progress](quint64 written) { progress << written; };
    const recordexport::ExportResult r
        = recordexport::exportMonth(*m_client, 2023, 9, out, options);

    QVERIFY(r.complete);
    // Progress is called once per page with the running total, not with the size of the page:
    // 3000, then 3000 + 2.
    QCOMPARE(progress, (QList<quint64> { 3000, 3002 }));
    QVERIFY(out.data().startsWith("index\n0,u0\n1,u1\n"));
    QVERIFY(out.data().endsWith("\n3001,u3001\n"));
}

void tst_RecordExport::countsOnlyWhatReachedTheFile()
{
    // A full disk: the writes fill the file's buffer, the flush fails.
    QFile full("/dev/full");
    if (!full.open(QIODevice::WriteOnly))
        QSKIP("no /dev/full here");
    answer({ { 0, 3000 }, { 3000, 3000 } });
    const recordexport::ExportResult r = recordexport::exportMonth(*m_client, 2023, 9, full);
    QVERIFY(!r.complete);
    // QFile buffers the writes, so they can seem to succeed. Records count only once the flush has
    // succeeded, and here it does not.
    QCOMPARE(r.written, quint64(0));
    // Only the two ends are compared, which leaves the system's error text between them open.
    QVERIFY2(r.stopLine.startsWith("Export stopped: the records could not be written (")
            && r.stopLine.endsWith(" 0 records were written."),
        qPrintable(r.stopLine));
    // The second page is queued but must not be asked for after the first could not be written.
    QCOMPARE(readStarts(), QList<quint32> { 0 });
}

void tst_RecordExport::intoFile_data()
{
    QTest::addColumn<bool>("earlier"); // a complete export of the month is there
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<int>("exported"); // lines in the export file, -1: the earlier one
    QTest::addColumn<int>("kept"); // lines in the partial file, -1: none
    QTest::addColumn<QString>("tail"); // of the stop line, after the reason

    // 3000 + 7 records, hence the 3007 lines expected below.
    const QList<Answer> whole { { 0, 3000 }, { 3000, 7 } };
    // One good page, then a failure for each of the three attempts at the next.
    const QList<Answer> cut { { 0, 3000 }, { -1, 0 }, { -1, 0 }, { -1, 0 } };
    // All three attempts at the first page fail, so no record is there to keep and no partial file
    // is expected.
    const QList<Answer> none { { -1, 0 }, { -1, 0 }, { -1, 0 } };
    QTest::newRow("complete, new") << false << whole << 3007 << -1 << QString();
    QTest::newRow("complete, replaces the earlier") << true << whole << 3007 << -1 << QString();
    QTest::newRow("stopped, earlier kept") << true << cut << -1 << 3000
                                           << " 3000 records were kept in {partial}. The earlier "
                                              "export {path} is unchanged.";
    QTest::newRow("stopped, no earlier")
        << false << cut << -1 << 3000 << " 3000 records were kept in {partial}.";
    QTest::newRow("nothing read, earlier kept")
        << true << none << -1 << -1
        << " No record was kept. The earlier export {path} is unchanged.";
    QTest::newRow("nothing read, no earlier")
        << false << none << -1 << -1 << " No record was kept.";
}

void tst_RecordExport::intoFile()
{
    QFETCH(bool, earlier);
    QFETCH(QList<Answer>, answers);
    QFETCH(int, exported);
    QFETCH(int, kept);
    QFETCH(QString, tail);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("record_2023_9.txt");
    const QString partial = dir.filePath("record_2023_9.partial.txt");
    // A single line that no export writes, so a file left alone is easily told from a replaced
    // one.
    const QByteArray before = "Index0: (an earlier, complete, export)\n";
    if (earlier) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    answer(answers);
    const recordexport::FileExportResult r
        = recordexport::exportMonthToFile(*m_client, 2023, 9, path, recordexport::ExportOptions());

    QCOMPARE(r.path, path);
    QCOMPARE(r.complete, tail.isEmpty());
    // A complete export is recognised by its number of lines. Otherwise the earlier file must
    // still hold its old bytes, or there must be no content at all.
    if (exported >= 0)
        QCOMPARE(testutil::readFile(path).count('\n'), exported);
    else
        QCOMPARE(QFile::exists(path) ? testutil::readFile(path) : QByteArray(),
            earlier ? before : QByteArray());
    // The result names a partial file only when one was kept, and the file on disk must agree with
    // it.
    QCOMPARE(r.partialPath, kept >= 0 ? partial : QString());
    QCOMPARE(QFile::exists(partial), kept >= 0);
    if (kept >= 0)
        QCOMPARE(testutil::readFile(partial).count('\n'), kept);
    // The rows hold {path} and {partial} because the temporary folder has no name until the test
    // runs. A copy is filled in, since replace changes the string it is called on.
    QCOMPARE(r.stopLine,
        tail.isEmpty()
            ? QString()
            : r.stopReason + QString(tail).replace("{path}", path).replace("{partial}", partial));
    // The temporary file never stays behind.
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    // With the two expected names taken out, whatever remains in the list was left behind by the
    // export.
    left.removeAll("record_2023_9.txt");
    left.removeAll("record_2023_9.partial.txt");
    QCOMPARE(left, QStringList());
}

void tst_RecordExport::diskFillsDuringAPage()
{
    // A disk that fills in the middle of the second page's write: the file
    // takes part of the page before the system refuses the rest.
    if (::geteuid() != 0)
        QSKIP("a full disk is a small tmpfs, which only root can mount");
    // The same script serves two exports: one into memory that completes, and one onto the small
    // disk that stops in the second page.
    const QList<Answer> month { { 0, 3000 }, { 3000, 3000 }, { 6000, 7 } };
    QBuffer whole;
    QVERIFY(whole.open(QIODevice::WriteOnly));
    answer(month);
    QVERIFY(recordexport::exportMonth(*m_client, 2023, 9, whole).complete);
    // The bytes the partial file must hold: everything in front of the line for index 3000.
    const QByteArray firstPage = whole.data().left(whole.data().indexOf("Index3000:"));
    QVERIFY(firstPage.endsWith('\n') && firstPage.count('\n') == 3000);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray mount = QFile::encodeName(dir.filePath("full"));
    QVERIFY(QDir().mkpath(dir.filePath("full")));
    // Half as much again as the first page, rounded up to blocks of 4096 bytes, so the second page
    // fits only in part. A first page of 300000 bytes gives 450000 / 4096 = 109, plus 1, so 110
    // blocks or 450560 bytes.
    const QByteArray size
        = "size=" + QByteArray::number((firstPage.size() * 3 / 2 / 4096 + 1) * 4096);
    QVERIFY2(
        ::mount("tmpfs", mount.constData(), "tmpfs", 0, size.constData()) == 0, strerror(errno));
    const QString path = dir.filePath("full/record_2023_9.txt");
    // The first export used up the replies, so they are queued again.
    answer(month);
    const recordexport::FileExportResult r
        = recordexport::exportMonthToFile(*m_client, 2023, 9, path, recordexport::ExportOptions());
    // Read before the unmount, because the files of a tmpfs vanish with it.
    const QByteArray kept = testutil::readFile(r.partialPath);
    // Unmounted ahead of the checks on the result, since a failing check returns at once and would
    // leave the disk mounted. MNT_DETACH works even if something still has a file open there.
    QVERIFY(::umount2(mount.constData(), MNT_DETACH) == 0);

    QVERIFY(!r.complete);
    // The part of the second page that reached the disk does not count.
    QCOMPARE(r.written, quint64(3000));
    QCOMPARE(r.stopReason,
        QString("Export stopped: the records could not be written (No space left on device)."));
    // The partial file holds the first page whole, nothing of the second.
    QCOMPARE(kept.size(), firstPage.size());
    QVERIFY(kept == firstPage);
}

void tst_RecordExport::unusablePathSendsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath("record_2023_9.txt"); // a folder in the file's place
    QVERIFY(QDir().mkpath(folder));
    // Each path with the reason expected for it: a folder where the file should go, and a parent
    // folder that does not exist.
    const QList<std::pair<QString, QString>> cases { { folder, "it is not a regular file" },
        { dir.filePath("missing/record_2023_9.txt"),
            "no temporary file can be made beside it (No such file or directory)" } };
    for (const auto& [path, reason] : cases) {
        const recordexport::FileExportResult r
            = recordexport::exportMonthToFile(*m_client, 2023, 9, path);
        QVERIFY(!r.complete);
        // The window's line; a script says the path and the reason.
        QCOMPARE(r.stopLine, QString("Fail to save the data file."));
        QCOMPARE(r.saveError, reason);
    }
    // The path is tried before the first page is asked for, so a bad one costs the terminal
    // nothing.
    QVERIFY(m_term->requests().isEmpty());
    QVERIFY(QFileInfo(folder).isDir());
}

// A path without a folder keeps its partial file beside it, named as given.
void tst_RecordExport::relativePath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The current folder belongs to the whole process. It is put back straight after the export,
    // before a failing check could leave the test early.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    answer({ { 0, 3000 }, { -1, 0 }, { -1, 0 }, { -1, 0 } });
    const recordexport::FileExportResult r
        = recordexport::exportMonthToFile(*m_client, 2026, 12, "dec.csv");
    QDir::setCurrent(before);
    // The word partial goes in front of the extension, and no folder is added to a path that was
    // given without one.
    QCOMPARE(r.partialPath, QString("dec.partial.csv"));
    // Read by its full path, as the current folder is the old one again.
    QCOMPARE(testutil::readFile(dir.filePath("dec.partial.csv")).count('\n'), 3000);
}

QTEST_MAIN(tst_RecordExport)
#include "tst_RecordExport.moc"
