// Export Logs of a whole month through the access-record dialog's export
// path, against the simulator process: a month of 3 000 records, then one of
// 300 000 (100 pages). Prints the total time beside its floor (100 x (one
// poll sleep + the raw client's page exchange) + writing the file), and the
// peak memory of the large export against the small one. In the same rounds
// manovactl exports the large month as CSV to a file, against the same floor.
//
// Usage: bench_records [--short]

#include "Measure.h"
#include "RawClient.h"
#include "SimProcess.h"
#include "data/AccessRecordDlg.h"
#include "doc/RecordDoc.h"
#include "link/CmdClient.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTextEdit>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

struct Export
{
    double seconds = 0;
    long peakRssKb = 0;
    qint64 fileBytes = 0;
};

Export runExport(quint16 port)
{
    QTextEdit hint;
    CmdClient client(&hint);
    if (!client.connectDevice("127.0.0.1", port))
        std::exit(2);
    AccessRecordDlg dlg(&client, &hint);
    const QDate month = QDate::currentDate().addMonths(-1);
    dlg.findChild<QDateEdit*>("monthEdit")->setDate(month);
    const QString path = AccessRecordDlg::exportPath(month.year(), month.month());
    QElapsedTimer t;
    t.start();
    dlg.findChild<QPushButton*>("exportRecordBtn")->click();
    Export e;
    e.seconds = double(t.nsecsElapsed()) / 1e9;
    e.peakRssKb = bench::usageNow().maxRssKb;
    e.fileBytes = QFileInfo(path).size();
    if (!hint.toPlainText().contains("Record data saved to")) {
        std::fprintf(stderr, "bench: the export failed:\n%s\n", qPrintable(hint.toPlainText()));
        std::exit(2);
    }
    QFile::remove(path);
    return e;
}

// Forms and writes `pages` pages of lines from one page of records, as the
// export does, into a file in `dir`; returns the seconds taken.
double writeSeconds(const std::vector<char>& records, int pages, const QString& dir)
{
    QTemporaryFile file(dir + "/bench-floor-XXXXXX");
    if (!file.open())
        std::exit(2);
    QElapsedTimer w;
    w.start();
    for (int p = 0; p < pages; ++p) {
        for (int i = 0; i < wire::kRecordPageMax; ++i) {
            const QByteArray line
                = records::recordLine(records.data() + size_t(i) * wire::kRecordSize,
                      quint32(p * wire::kRecordPageMax + i))
                      .toUtf8()
                + '\n';
            file.write(line);
        }
    }
    file.flush();
    return double(w.nsecsElapsed()) / 1e9;
}

// manovactl's CSV export of the month into a file in `dir`; returns the
// seconds from the program's start to its end.
double ctlSeconds(quint16 port, const QDate& month, const QString& dir)
{
    const QString path = dir + QStringLiteral("/bench-ctl.csv");
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(MANOVACTL_PATH),
        { "--host", "127.0.0.1", "--port", QString::number(port), "records", "export",
            month.toString(QStringLiteral("yyyy-MM")), "--format", "csv", "-o", path });
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench: manovactl's export failed\n");
        std::exit(2);
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    QFile::remove(path);
    return seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    bench::setUpEnvironment();
    const bool shortRun = bench::shortRun(argc, argv);
    QApplication app(argc, argv);
    const int bigMonth = shortRun ? 30000 : 300000;
    const int pages = bigMonth / wire::kRecordPageMax;

    SimProcess small({ "--records-per-month", "3000" });
    SimProcess big({ "--records-per-month", QString::number(bigMonth) });

    // Rounds of: the export, the raw page exchange, writing the lines. The
    // ratio of each round is taken against its own floor; medians are printed.
    const int rounds = shortRun ? 1 : 3;
    const Export e1 = runExport(small.port());
    RawClient raw(big.port());
    const QDate month = QDate::currentDate().addMonths(-1);
    const QString dir
        = QFileInfo(AccessRecordDlg::exportPath(month.year(), month.month())).absolutePath();
    quint32 start = 0;
    std::vector<double> exportS, sleepUs, pageUs, writeS, ratios, ctlS, ctlRatios;
    long peakKb = 0;
    for (int r = 0; r < rounds; ++r) {
        const Export e2 = runExport(big.port());
        if (r == 0)
            peakKb = e2.peakRssKb;
        // The floor: per page one poll sleep and the raw exchange of the page...
        const bench::Figures sleep = bench::sleepFigures(50);
        const bench::Figures page = bench::measure(2, 20, [&] {
            using F = wire::ReadRecordFrame;
            const wire::CommandSpec& s = wire::spec(wire::Op::ReadRecord);
            std::vector<quint8> req(size_t(s.frameLength));
            req[wire::kHeaderSize] = s.code;
            wire::putU16(req.data() + F::kYear, quint16(month.year()));
            req[F::kMonth] = quint8(month.month());
            wire::putU32(req.data() + F::kStart, start);
            start = (start + wire::kRecordPageMax) % quint32(bigMonth);
            wire::writeHeader(req.data(), quint32(req.size()));
            return raw.exchangeFramed(req);
        });
        // ...and forming and writing the month's lines to a file where the
        // export writes its own.
        const wire::RecordPage last
            = wire::decodeRecordPage(raw.data(), raw.framedSize(), wire::kRecordPageCapacity);
        if (last.result != wire::Decode::Ok
            || last.dataLength < qint64(wire::kRecordPageMax) * wire::kRecordSize) {
            std::fprintf(stderr, "bench: the raw client's record page is not a full page\n");
            std::exit(2);
        }
        const std::vector<char> records(last.data, last.data + last.dataLength);
        const double w = writeSeconds(records, pages, dir);
        const double floor = pages * (sleep.medianUs + page.medianUs) / 1e6 + w;
        exportS.push_back(e2.seconds);
        sleepUs.push_back(sleep.medianUs);
        pageUs.push_back(page.medianUs);
        writeS.push_back(w);
        ratios.push_back(e2.seconds / floor);
        ctlS.push_back(ctlSeconds(big.port(), month, dir));
        ctlRatios.push_back(ctlS.back() / floor);
        std::printf("round %d: export %.3f s, manovactl csv %.3f s, floor %.3f s (sleep %.1f us, "
                    "raw page %.1f us, writing %.3f s), ratios %.2f and %.2f\n",
            r + 1, e2.seconds, ctlS.back(), floor, sleep.medianUs, page.medianUs, w, ratios.back(),
            ctlRatios.back());
    }

    std::printf("export of 3000 records       %8.3f s   peak RSS %7.1f MB   file %lld bytes\n",
        e1.seconds, e1.peakRssKb / 1024.0, e1.fileBytes);
    std::printf("export of %d records    %8.3f s   peak RSS %7.1f MB   (median of %d)\n", bigMonth,
        bench::median(exportS), peakKb / 1024.0, rounds);
    std::printf("usleep(1000) median %.1f us, raw page exchange median %.1f us, writing %d lines "
                "%.3f s\n",
        bench::median(sleepUs), bench::median(pageUs), bigMonth, bench::median(writeS));
    std::printf("ratio export time / floor (%d x (sleep + raw page) + writing)  %5.2f   "
                "(goal <= 1.5)\n",
        pages, bench::median(ratios));
    std::printf("manovactl --format csv of %d records %8.3f s   ratio to the floor %5.2f   "
                "(median of %d)\n",
        bigMonth, bench::median(ctlS), bench::median(ctlRatios), rounds);
    std::printf("peak memory growth of the large export             %8.1f MB   (goal <= 10)\n",
        (peakKb - e1.peakRssKb) / 1024.0);
    return 0;
}
