// manovactl --site against many simulator processes on loopback (64, fewer
// where this machine holds fewer), each with one month of 10 000 records,
// all run at once (--jobs = the count), in the same rounds as:
//
// - records sync of every terminal into one new SQLite store, against the
//   longer of one terminal synced alone (manovactl --host) and the store's own
//   floor for the same rows (StoreFloor.h: every terminal's rows from memory
//   through sqlite3 prepared statements in one transaction);
// - users list --json and site health of every terminal, against one
//   terminal alone;
// - the client's peak memory, CPU and time for the site, and what each
//   terminal adds, for estimating larger sites; and the sync with the default
//   --jobs 16, whose rounds of 16 are what a site of 500 takes in turn.
//
// Medians over the rounds. Usage: bench_site [--short]   (CI: 16 simulators,
// one round)

#include "BenchSim.h"
#include "Measure.h"
#include "StoreFloor.h"
#include "ThrowawayServer.h"
#include "store/Month.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using storefloor::fail;
using storefloor::Rows;

constexpr int kWanted = 64;
constexpr int kWantedShort = 16;
constexpr int kRecords = 10000;
// What one simulator takes (its drawn frames, its records), with room.
constexpr long kSimKb = 80 * 1024;
// Memory left to the client, the store and the system.
constexpr long kReserveKb = 2L * 1024 * 1024;

long availableKb()
{
    return bench::procValue(QStringLiteral("/proc/meminfo"), "MemAvailable:");
}

// How many simulators this machine holds, and what bounds it when not all.
int capacity(int wanted, QString* bound)
{
    int n = wanted;
    const long memory = (availableKb() - kReserveKb) / kSimKb;
    if (memory < n) {
        n = int(std::max(1L, memory));
        *bound = QStringLiteral("memory available: %1 MB").arg(availableKb() / 1024);
    }
    rlimit files {};
    // A simulator takes a few descriptors here, the site's client two per terminal.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
        && rlim_t(n) * 8 + 64 > files.rlim_cur) {
        n = int((files.rlim_cur - 64) / 8);
        *bound = QStringLiteral("open-file limit %1").arg(files.rlim_cur);
    }
    return n;
}

// The simulators' process ids, ended also when the bench stops on a failure.
std::vector<pid_t> g_sims;

void endSims()
{
    for (const pid_t pid : g_sims)
        ::kill(pid, SIGTERM);
}

// The simulators, started side by side (each draws its frames for half a
// second before it listens).
class Farm
{
public:
    explicit Farm(int count)
    {
        std::atexit(endSims);
        for (int i = 0; i < count; ++i) {
            auto sim = std::make_unique<SimProcess>(bench::simPath());
            sim->setErrorsShown(true);
            if (!sim->launch(
                    { "--record-months", "1", "--records-per-month", QString::number(kRecords),
                        "--seed", QString::number(i + 1), "--serial", serial(i) }))
                fail(qPrintable(sim->errorString()));
            g_sims.push_back(pid_t(sim->processId()));
            m_sims.push_back(std::move(sim));
        }
        for (auto& sim : m_sims) {
            if (!sim->waitUntilListening())
                fail(qPrintable(sim->errorString()));
            m_ports.push_back(sim->port());
        }
    }
    static QString serial(int i)
    {
        return QStringLiteral("BENCH%1").arg(i + 1, 4, 10, QLatin1Char('0'));
    }
    const std::vector<quint16>& ports() const { return m_ports; }

private:
    std::vector<std::unique_ptr<SimProcess>> m_sims;
    std::vector<quint16> m_ports;
};

// One command's runs: one terminal alone, the site at once (--jobs = the
// count) and with the default --jobs 16.
struct Figure
{
    std::vector<double> alone, site, ratio, defaultJobs, defaultRatio, siteCpu;
    long alonePeakKb = 0, sitePeakKb = 0;

    void add(const bench::ProgramRun& one, const bench::ProgramRun& all,
        const bench::ProgramRun& sixteen, double floor = 0)
    {
        alone.push_back(one.seconds);
        site.push_back(all.seconds);
        ratio.push_back(all.seconds / std::max(one.seconds, floor));
        defaultJobs.push_back(sixteen.seconds);
        defaultRatio.push_back(sixteen.seconds / std::max(one.seconds, floor));
        siteCpu.push_back(all.cpuSeconds);
        alonePeakKb = std::max(alonePeakKb, one.peakRssKb);
        sitePeakKb = std::max(sitePeakKb, all.peakRssKb);
    }
};

struct Kind
{
    const char* name;
    bool sqlite;
    Figure sync;
    std::vector<double> floors;
};

} // namespace

int main(int argc, char* argv[])
{
    bench::setUpEnvironment();
    const bool shortRun = bench::shortRun(argc, argv);
    QCoreApplication app(argc, argv);
    const int rounds = shortRun ? 1 : 3;
    const int wanted = shortRun ? kWantedShort : kWanted;
    QString bound;
    const int n = capacity(wanted, &bound);
    if (n < wanted)
        std::printf(
            "%d simulators, not %d: this machine holds fewer (%s)\n", n, wanted, qPrintable(bound));
    else
        std::printf("%d simulators, one month of %d records each\n", n, kRecords);

    QTemporaryDir dir;
    // The default records store, which site health reads, is the bench's own.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    pgserver::ThrowawayServer pg;
    QString why;
    pgserver::ThrowawayServer::Options durable;
    durable.durable = true;
    const bool havePg = pgserver::ThrowawayServer::available(&why) && pg.start(durable, &why);
    if (havePg)
        qputenv("PGPASSWORD", pg.password().toUtf8());
    else
        std::printf("PostgreSQL rows skipped: %s\n", qPrintable(why));
    std::vector<Kind> kinds { { "SQLite", true, {}, {} } };
    if (havePg)
        kinds.push_back({ "PostgreSQL", false, {}, {} });
    int stores = 0;
    auto newStore = [&](bool sqlite) {
        const QString name = QStringLiteral("s%1").arg(++stores);
        if (sqlite)
            return dir.filePath(name + QStringLiteral(".sqlite")).toUtf8();
        QString error;
        if (!pg.createDatabase(name, &error))
            fail("createdb:", qPrintable(error));
        return pg.url(name).toUtf8();
    };
    auto floorOf = [&](const Kind& k, const std::vector<const Rows*>& rows) {
        const QString store = QString::fromUtf8(newStore(k.sqlite));
        if (k.sqlite)
            return storefloor::sqliteFloor(store, rows);
        return storefloor::postgresFloor(QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                                             .arg(pg.host())
                                             .arg(pg.port())
                                             .arg(pg.user(), store.section(QLatin1Char('/'), -1))
                                             .toUtf8(),
            rows);
    };

    const Farm farm(n);
    const QString site = dir.filePath(QStringLiteral("site.ini"));
    {
        QFile f(site);
        if (!f.open(QIODevice::WriteOnly))
            fail("the site file cannot be written");
        for (int i = 0; i < n; ++i)
            f.write(QStringLiteral("[t%1]\nhost=127.0.0.1\nport=%2\n\n")
                        .arg(i + 1)
                        .arg(farm.ports()[size_t(i)])
                        .toUtf8());
    }
    const QDate today = QDate::currentDate();
    const QByteArray month = today.toString(QStringLiteral("yyyy-MM")).toLatin1();
    std::vector<Rows> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(
            storefloor::readMonth(farm.ports()[size_t(i)], today, Farm::serial(i).toUtf8()));
    std::vector<const Rows*> allRows;
    for (const Rows& r : rows) {
        if (r.rows.size() != size_t(kRecords))
            fail("a month is not whole");
        allRows.push_back(&r);
    }

    const QList<QByteArray> alone { MANOVACTL_PATH, "--host", "127.0.0.1", "--port",
        QByteArray::number(farm.ports()[0]) };
    const QList<QByteArray> sixteen { MANOVACTL_PATH, "--site", site.toUtf8() };
    const QList<QByteArray> all = sixteen + QList<QByteArray> { "--jobs", QByteArray::number(n) };
    auto run = [](const QList<QByteArray>& args) {
        const bench::ProgramRun r = bench::runProgram(args, true, true);
        if (!r.ok)
            fail("a manovactl run failed:", args.join(' ').constData());
        return r;
    };
    const QList<QByteArray> sync { "records", "sync", "--month", month, "--db" };
    const QList<QByteArray> list { "users", "list", "--json" };
    const QList<QByteArray> check { "site", "health" };

    Figure lists, health;
    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d:", r + 1);
        for (Kind& k : kinds) {
            const bench::ProgramRun one
                = run(alone + sync + QList<QByteArray> { newStore(k.sqlite) });
            const bench::ProgramRun many
                = run(all + sync + QList<QByteArray> { newStore(k.sqlite) });
            const bench::ProgramRun some
                = run(sixteen + sync + QList<QByteArray> { newStore(k.sqlite) });
            k.floors.push_back(floorOf(k, allRows));
            k.sync.add(one, many, some, k.floors.back());
            std::printf(" %s sync %.3f s (one alone %.3f s, store floor %.3f s: ratio %.2f);",
                k.name, many.seconds, one.seconds, k.floors.back(), k.sync.ratio.back());
        }
        lists.add(run(alone + list), run(all + list), run(sixteen + list));
        health.add(run(alone + check), run(all + check), run(sixteen + check));
        std::printf(" users list %.3f s (alone %.3f s); site health %.3f s (alone %.3f s)\n",
            lists.site.back(), lists.alone.back(), health.site.back(), health.alone.back());
        std::fflush(stdout);
    }

    using bench::median;
    std::printf("\n%d terminals at once (--jobs %d) against one terminal alone; medians of %d\n", n,
        n, rounds);
    std::printf("%-24s %8s %8s %8s %7s %10s %7s %6s\n", "command", "site s", "alone s", "floor s",
        "ratio", "--jobs 16", "ratio", "goal");
    for (const Kind& k : kinds)
        std::printf("%-24s %8.3f %8.3f %8.3f %7.2f %10.3f %7.2f <=1.5   (site / the longer of "
                    "alone and the store's floor for %d rows)\n",
            qPrintable(QStringLiteral("records sync, %1").arg(QLatin1String(k.name))),
            median(k.sync.site), median(k.sync.alone), median(k.floors), median(k.sync.ratio),
            median(k.sync.defaultJobs), median(k.sync.defaultRatio), n * kRecords);
    const struct
    {
        const char* name;
        const Figure& f;
    } commands[] = { { "users list --json", lists }, { "site health", health } };
    for (const auto& c : commands)
        std::printf("%-24s %8.3f %8.3f %8s %7.2f %10.3f %7.2f <=1.5\n", c.name, median(c.f.site),
            median(c.f.alone), "", median(c.f.ratio), median(c.f.defaultJobs),
            median(c.f.defaultRatio));

    std::printf("\nthe client for %d terminals at once against one: peak RSS, CPU, and what each "
                "terminal adds\n",
        n);
    std::vector<std::pair<QString, const Figure*>> figures;
    for (const Kind& k : kinds)
        figures.emplace_back(
            QStringLiteral("records sync, %1").arg(QLatin1String(k.name)), &k.sync);
    figures.emplace_back(QStringLiteral("users list --json"), &lists);
    figures.emplace_back(QStringLiteral("site health"), &health);
    for (const auto& f : figures)
        std::printf("%-24s peak %6.1f MB / %5.1f MB (+%.2f MB a terminal); CPU %.3f s (%.1f ms a "
                    "terminal); %.1f ms a terminal of the site's time, %.1f ms with --jobs 16\n",
            qPrintable(f.first), f.second->sitePeakKb / 1024.0, f.second->alonePeakKb / 1024.0,
            (f.second->sitePeakKb - f.second->alonePeakKb) / 1024.0 / std::max(1, n - 1),
            median(f.second->siteCpu), median(f.second->siteCpu) * 1000 / n,
            median(f.second->site) * 1000 / n, median(f.second->defaultJobs) * 1000 / n);
    return 0;
}
