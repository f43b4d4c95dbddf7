// Export Logs of a whole month through the access-record dialog's export
// path, against the simulator process: a month of 3 000 records, then one of
// 300 000 (100 pages). Prints the total time beside its floor (100 x (one
// poll sleep + the raw client's page exchange) + writing the file), and the
// peak memory of the large export against the small one.
//
// Usage: bench_records [--short]

#include "Measure.h"
#include "RawClient.h"
#include "SimProcess.h"
#include "data/AccessRecordDlg.h"
#include "data/RecordFormat.h"
#include "link/CmdClient.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTextEdit>

#include <cstdio>
#include <cstring>
#include <unistd.h>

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

    const Export e1 = runExport(small.port());
    const Export e2 = runExport(big.port());

    // The floor: per page one poll sleep and the raw exchange of the page...
    const bench::Figures sleep = bench::sleepFigures(50);
    RawClient raw(big.port());
    const QDate month = QDate::currentDate().addMonths(-1);
    quint32 start = 0;
    const bench::Figures page = bench::measure(2, 20, [&] {
        std::vector<quint8> req(13);
        req[5] = 0x43;
        wire::putU16(req.data() + 6, quint16(month.year()));
        req[8] = quint8(month.month());
        wire::putU32(req.data() + 9, start);
        start = (start + wire::kRecordPageMax) % quint32(bigMonth);
        wire::writeHeader(req.data(), 13);
        return raw.exchangeFramed(req);
    });
    // ...and forming and writing the month's lines to a file.
    std::vector<char> records(size_t(wire::kRecordPageMax) * wire::kRecordSize);
    std::memcpy(records.data(), raw.data() + 8, records.size());
    QTemporaryFile file;
    file.open();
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
    const double writeSeconds = double(w.nsecsElapsed()) / 1e9;
    const double floor = pages * (sleep.medianUs + page.medianUs) / 1e6 + writeSeconds;

    std::printf("export of 3000 records       %8.3f s   peak RSS %7.1f MB   file %lld bytes\n",
        e1.seconds, e1.peakRssKb / 1024.0, e1.fileBytes);
    std::printf("export of %d records    %8.3f s   peak RSS %7.1f MB   file %lld bytes\n", bigMonth,
        e2.seconds, e2.peakRssKb / 1024.0, e2.fileBytes);
    std::printf("usleep(1000) median %.1f us, raw page exchange median %.1f us, writing %d lines "
                "%.3f s\n",
        sleep.medianUs, page.medianUs, bigMonth, writeSeconds);
    std::printf("floor %d x (sleep + raw page) + writing          %8.3f s\n", pages, floor);
    std::printf("ratio export time / floor                          %8.2f   (goal <= 1.5)\n",
        e2.seconds / floor);
    std::printf("peak memory growth of the large export             %8.1f MB   (goal <= 10)\n",
        (e2.peakRssKb - e1.peakRssKb) / 1024.0);
    return 0;
}
