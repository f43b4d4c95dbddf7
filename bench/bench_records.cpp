// A month's export against the simulator process, beside a floor measured in
// the same rounds: the window's Export Logs (record lines, through the
// access-record dialog) and manovactl's --format csv and --format jsonl (the
// program from its start to its end), of a month of 300 000 records and one
// of 3 000 000.
//
// The floor does the same work with nothing of the project's but the wire
// layout: a blocking POSIX client of its own asks for the same pages, sleeps
// the link's 1 ms poll between each request and reading its reply, forms the
// page's output with plain byte-level code of its own (below, not the
// project's formatters), writes it with one write() per page, then fsyncs
// and renames the file into place. Its file is checked byte for byte against
// the export's. Each ratio is taken against its own round's floor; medians
// over the rounds are printed, and the peak memory of the window's export and
// of manovactl beside a month of 3 000 records.
//
// Usage: bench_records [--short]   (CI: months of 3 000 and 30 000, one round)

#include "BenchSim.h"
#include "ExportFloor.h"
#include "Measure.h"
#include "RawClient.h"
#include "link/CmdClient.h"
#include "ui/dialogs/AccessRecordDlg.h"
#include "ui/hintlog/HintLog.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextEdit>

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using exportfloor::floorSeconds;
using exportfloor::Form;
constexpr Form kForms[] = { Form::Lines, Form::Csv, Form::Jsonl };

const char* formName(Form f)
{
    return f == Form::Lines ? "window lines" : f == Form::Csv ? "manovactl csv" : "manovactl jsonl";
}

bool sameFiles(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    }
    return true;
}

// ---- what is measured ---------------------------------------------------------

struct Run
{
    double seconds = 0;
    double cpuSeconds = 0; // manovactl's own
    long peakRssKb = 0;
    QString path; // the export's file
};

// Export Logs through the access-record dialog; the file stays for the check.
Run windowExport(quint16 port, const QDate& month)
{
    QTextEdit hint;
    CmdClient client;
    hintlog::attach(&client, &CmdClient::hintLine, &hint);
    if (!client.connectDevice("127.0.0.1", port))
        std::exit(2);
    AccessRecordDlg dlg(&client, &hint);
    dlg.findChild<QDateEdit*>("monthEdit")->setDate(month);
    Run run;
    run.path = AccessRecordDlg::exportPath(month.year(), month.month());
    QElapsedTimer t;
    t.start();
    dlg.findChild<QPushButton*>("exportRecordBtn")->click();
    run.seconds = double(t.nsecsElapsed()) / 1e9;
    run.peakRssKb = bench::usageNow().maxRssKb;
    if (!hint.toPlainText().contains("Record data saved to")) {
        std::fprintf(stderr, "bench: the export failed:\n%s\n", qPrintable(hint.toPlainText()));
        std::exit(2);
    }
    return run;
}

// manovactl's export into `path`, from the program's start to its end.
Run ctlExport(quint16 port, const QDate& month, Form form, const QString& path)
{
    const bench::ProgramRun r = bench::runProgram(
        { MANOVACTL_PATH, "--host", "127.0.0.1", "--port", QByteArray::number(port), "records",
            "export", month.toString(QStringLiteral("yyyy-MM")).toLatin1(), "--format",
            form == Form::Csv ? "csv" : "jsonl", "-o", QFile::encodeName(path) });
    if (!r.ok) {
        std::fprintf(stderr, "bench: manovactl's export failed\n");
        std::exit(2);
    }
    Run run;
    run.seconds = r.seconds;
    run.cpuSeconds = r.cpuSeconds;
    run.peakRssKb = r.peakRssKb;
    run.path = path;
    return run;
}

Run measured(Form form, quint16 port, const QDate& month, const QString& dir)
{
    if (form == Form::Lines)
        return windowExport(port, month);
    return ctlExport(port, month, form, dir + QStringLiteral("/bench-ctl.out"));
}

struct Figures
{
    std::vector<double> seconds, floor, ratio, cpu;
    long peakRssKb = 0;
};

using MonthFigures = std::array<Figures, 3>;

// Rounds of the three exports of one month, each beside its floor.
MonthFigures measureMonth(int records, int rounds, const QDate& month, const QString& dir)
{
    MonthFigures figures;
    SimProcess sim(bench::simPath());
    bench::startSim(sim, { "--records-per-month", QString::number(records) });
    const QString floorPath = dir + QStringLiteral("/bench-floor.out");
    for (int r = 0; r < rounds; ++r) {
        std::printf("%d records, round %d:", records, r + 1);
        for (int f = 0; f < 3; ++f) {
            const Run run = measured(kForms[f], sim.port(), month, dir);
            const double floor = floorSeconds(sim.port(), month, kForms[f], floorPath);
            if (!sameFiles(run.path, floorPath)) {
                std::fprintf(stderr, "\nbench: the floor's %s file differs from the export's\n",
                    formName(kForms[f]));
                std::exit(2);
            }
            QFile::remove(run.path);
            QFile::remove(floorPath);
            Figures& fig = figures[f];
            fig.seconds.push_back(run.seconds);
            fig.floor.push_back(floor);
            fig.ratio.push_back(run.seconds / floor);
            fig.cpu.push_back(run.cpuSeconds);
            fig.peakRssKb = std::max(fig.peakRssKb, run.peakRssKb);
            std::printf("  %s %.3f s / floor %.3f s = %.2f", formName(kForms[f]), run.seconds,
                floor, fig.ratio.back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    bench::setUpEnvironment();
    const bool shortRun = bench::shortRun(argc, argv);
    QApplication app(argc, argv);
    const QDate month = QDate::currentDate().addMonths(-1);
    const QString dir
        = QFileInfo(AccessRecordDlg::exportPath(month.year(), month.month())).absolutePath();

    // A small month first: the memory the exports take without the records.
    const MonthFigures small = measureMonth(3000, 1, month, dir);
    const std::vector<std::pair<int, int>> months = shortRun
        ? std::vector<std::pair<int, int>> { { 30000, 1 } }
        : std::vector<std::pair<int, int>> { { 300000, 5 }, { 3000000, 3 } };
    std::vector<MonthFigures> results;
    for (const auto& [records, rounds] : months)
        results.push_back(measureMonth(records, rounds, month, dir));

    std::printf("floor: a blocking POSIX client of its own, the link's 1 ms poll sleep per page, "
                "plain byte-level formatting, one write() per page, fsync and rename; its file "
                "is byte-identical to the export's\n");
    std::printf("%-9s %-16s %9s %9s %7s %8s %10s\n", "records", "export", "median s", "floor s",
        "ratio", "CPU s", "peak RSS");
    for (size_t m = 0; m < months.size(); ++m) {
        for (int f = 0; f < 3; ++f) {
            const Figures& fig = results[m][size_t(f)];
            std::printf("%-9d %-16s %9.3f %9.3f %7.2f %8s %7.1f MB   (goal ratio <= 1.2; "
                        "median of %d)\n",
                months[m].first, formName(kForms[f]), bench::median(fig.seconds),
                bench::median(fig.floor), bench::median(fig.ratio),
                kForms[f] == Form::Lines
                    ? "-"
                    : qPrintable(QString::number(bench::median(fig.cpu), 'f', 3)),
                fig.peakRssKb / 1024.0, months[m].second);
        }
    }
    std::printf("peak RSS with a month of 3000 records: window %.1f MB, manovactl csv %.1f MB, "
                "jsonl %.1f MB\n",
        small[0].peakRssKb / 1024.0, small[1].peakRssKb / 1024.0, small[2].peakRssKb / 1024.0);
    return 0;
}
