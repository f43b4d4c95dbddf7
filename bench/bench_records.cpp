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

#include "Measure.h"
#include "RawClient.h"
#include "SimProcess.h"
#include "data/AccessRecordDlg.h"
#include "link/CmdClient.h"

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

extern char** environ;

namespace {

enum class Form { Lines, Csv, Jsonl };
constexpr Form kForms[] = { Form::Lines, Form::Csv, Form::Jsonl };

const char* formName(Form f)
{
    return f == Form::Lines ? "window lines" : f == Form::Csv ? "manovactl csv" : "manovactl jsonl";
}

// ---- the floor's own formatting: plain code over bytes ------------------------

namespace plain {

// The bytes of a zero-padded field as the window reads them (QString::fromUtf8):
// a leading byte order mark goes, each byte that does not start a well-formed
// sequence (Unicode's table of well-formed byte sequences) becomes EF BF BD.
char* text(char* o, const unsigned char* f, int width)
{
    int n = 0;
    while (n < width && f[n] != 0)
        ++n;
    int i = (n >= 3 && f[0] == 0xEF && f[1] == 0xBB && f[2] == 0xBF) ? 3 : 0;
    while (i < n) {
        const unsigned c = f[i];
        int len = 0;
        unsigned lo = 0x80, hi = 0xBF; // the second byte's range
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        bool ok = len > 0 && i + len <= n;
        if (ok && len > 1)
            ok = f[i + 1] >= lo && f[i + 1] <= hi;
        for (int k = 2; ok && k < len; ++k)
            ok = f[i + k] >= 0x80 && f[i + k] <= 0xBF;
        if (ok) {
            for (int k = 0; k < len; ++k)
                *o++ = char(f[i + k]);
            i += len;
        } else {
            *o++ = char(0xEF);
            *o++ = char(0xBF);
            *o++ = char(0xBD);
            i += 1;
        }
    }
    return o;
}

char* copy(char* o, const char* s)
{
    while (*s)
        *o++ = *s++;
    return o;
}

char* number(char* o, unsigned v)
{
    char d[10];
    int n = 0;
    do
        d[n++] = char('0' + v % 10);
    while ((v /= 10) != 0);
    while (n > 0)
        *o++ = d[--n];
    return o;
}

const char* kind(unsigned char k)
{
    return k == 0 ? "Palm" : k == 1 ? "Card" : "";
}

const int kAt[4] = { 4, 20, 36, 68 };
const int kWidth[4] = { 16, 16, 32, 32 };

char* line(char* o, const unsigned char* r, unsigned index)
{
    o = copy(o, "Index");
    o = number(o, index);
    o = copy(o, ": (");
    o = text(o, r + kAt[0], kWidth[0]);
    o = copy(o, ", ");
    o = text(o, r + kAt[1], kWidth[1]);
    o = copy(o, ", ");
    o = copy(o, kind(r[0]));
    o = copy(o, ", ");
    o = text(o, r + kAt[2], kWidth[2]);
    o = copy(o, ", ");
    o = text(o, r + kAt[3], kWidth[3]);
    return copy(o, ")\n");
}

char* csv(char* o, const unsigned char* r, unsigned index, const char* month)
{
    o = copy(o, month);
    *o++ = ',';
    o = number(o, index);
    *o++ = ',';
    o = copy(o, kind(r[0]));
    for (int i = 0; i < 4; ++i) {
        char t[96];
        const char* e = text(t, r + kAt[i], kWidth[i]);
        *o++ = ',';
        bool quote = false;
        for (const char* c = t; c < e; ++c)
            quote = quote || *c == ',' || *c == '"' || *c == '\r' || *c == '\n';
        if (quote)
            *o++ = '"';
        for (const char* c = t; c < e; ++c) {
            if (*c == '"')
                *o++ = '"';
            *o++ = *c;
        }
        if (quote)
            *o++ = '"';
    }
    return copy(o, "\r\n");
}

char* jsonString(char* o, const char* s, const char* e)
{
    *o++ = '"';
    for (; s < e; ++s) {
        const unsigned char c = (unsigned char)*s;
        const char* esc = c == '"' ? "\\\""
            : c == '\\'            ? "\\\\"
            : c == '\b'            ? "\\b"
            : c == '\f'            ? "\\f"
            : c == '\n'            ? "\\n"
            : c == '\r'            ? "\\r"
            : c == '\t'            ? "\\t"
                                   : nullptr;
        if (esc)
            o = copy(o, esc);
        else if (c < 0x20)
            o += std::snprintf(o, 7, "\\u%04x", c);
        else
            *o++ = char(c);
    }
    *o++ = '"';
    return o;
}

char* json(char* o, const unsigned char* r, unsigned index, const char* month)
{
    o = copy(o, "{\"index\":");
    o = number(o, index);
    o = copy(o, ",\"kind\":");
    const char* k = kind(r[0]);
    o = jsonString(o, k, k + std::strlen(k));
    o = copy(o, ",\"month\":");
    o = jsonString(o, month, month + std::strlen(month));
    for (int i = 0; i < 4; ++i) {
        char t[96];
        const char* e = text(t, r + kAt[i], kWidth[i]);
        o = copy(o, ",\"text");
        *o++ = char('1' + i);
        o = copy(o, "\":");
        o = jsonString(o, t, e);
    }
    return copy(o, "}\n");
}

} // namespace plain

// ---- the floor ----------------------------------------------------------------

bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The whole month by the floor into `path`; returns the seconds taken.
double floorSeconds(quint16 port, const QDate& month, Form form, const QString& path)
{
    QElapsedTimer t;
    t.start();
    RawClient raw(port);
    const QByteArray label = month.toString(QStringLiteral("yyyy-MM")).toLatin1();
    const QByteArray temp = QFile::encodeName(path) + ".floor";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror("bench: floor file");
        std::exit(2);
    }
    // Room for a page of the longest rows: JSON of control characters.
    std::vector<char> out(size_t(wire::kRecordPageMax) * 1400);
    if (form == Form::Csv)
        writeAll(fd, "month,index,kind,text1,text2,text3,text4\r\n", 42);
    using F = wire::ReadRecordFrame;
    const wire::CommandSpec& s = wire::spec(wire::Op::ReadRecord);
    std::vector<quint8> req(size_t(s.frameLength));
    req[wire::kHeaderSize] = s.code;
    wire::putU16(req.data() + F::kYear, quint16(month.year()));
    req[F::kMonth] = quint8(month.month());
    wire::writeHeader(req.data(), quint32(req.size()));
    for (quint32 start = 0;; start += wire::kRecordPageMax) {
        wire::putU32(req.data() + F::kStart, start);
        if (!raw.exchangeFramed(req, wire::kPollSleepUs)) {
            std::fprintf(stderr, "bench: the floor's page exchange failed\n");
            std::exit(2);
        }
        const wire::RecordPage page
            = wire::decodeRecordPage(raw.data(), raw.framedSize(), wire::kRecordPageCapacity);
        if (page.result != wire::Decode::Ok) {
            std::fprintf(stderr, "bench: the floor's page is not a page\n");
            std::exit(2);
        }
        char* o = out.data();
        for (quint32 i = 0; i < page.count; ++i) {
            const auto* r = reinterpret_cast<const unsigned char*>(page.data) + i * 100u;
            o = form == Form::Lines ? plain::line(o, r, start + i)
                : form == Form::Csv ? plain::csv(o, r, start + i, label.constData())
                                    : plain::json(o, r, start + i, label.constData());
        }
        if (!writeAll(fd, out.data(), size_t(o - out.data()))) {
            std::perror("bench: floor write");
            std::exit(2);
        }
        if (page.count < quint32(wire::kRecordPageMax))
            break;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0
        || std::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        std::perror("bench: floor file");
        std::exit(2);
    }
    return double(t.nsecsElapsed()) / 1e9;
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
    CmdClient client(&hint);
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

// VmHWM of a running process, in KiB.
long highWaterKb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// manovactl's export into `path`, from the program's start to its end.
Run ctlExport(quint16 port, const QDate& month, Form form, const QString& path)
{
    const QByteArray program(MANOVACTL_PATH);
    const QByteArray portText = QByteArray::number(port);
    const QByteArray label = month.toString(QStringLiteral("yyyy-MM")).toLatin1();
    const QByteArray file = QFile::encodeName(path);
    const char* args[] = { program.constData(), "--host", "127.0.0.1", "--port",
        portText.constData(), "records", "export", label.constData(), "--format",
        form == Form::Csv ? "csv" : "jsonl", "-o", file.constData(), nullptr };
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, const_cast<char**>(args), environ)
        != 0) {
        std::perror("bench: manovactl");
        std::exit(2);
    }
    // The child's rusage would count this process's memory at the spawn as
    // its peak; its own high-water mark is read while it runs.
    long peakKb = 0;
    for (;;) {
        siginfo_t info {};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        peakKb = std::max(peakKb, highWaterKb(pid));
        usleep(2000);
    }
    int status = 0;
    rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: manovactl's export failed\n");
        std::exit(2);
    }
    Run run;
    run.seconds = double(t.nsecsElapsed()) / 1e9;
    run.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    run.peakRssKb = peakKb;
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
    SimProcess sim({ "--records-per-month", QString::number(records) });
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
