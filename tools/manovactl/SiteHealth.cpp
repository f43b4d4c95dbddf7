#include "tools/manovactl/SiteHealth.h"

#include "documents/SysInfoDoc.h"
#include "documents/UserListDoc.h"
#include "documents/VendorCfgDoc.h"
#include "link/CmdClient.h"
#include "store/Location.h"
#include "store/Month.h"
#include "store/RecordStore.h"
#include "store/Sync.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/Session.h"
#include "tools/manovactl/UsersCommands.h"
#include "words/Words.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <memory>

namespace ctl {

namespace {

constexpr int kRateDays = 30;
constexpr qint64 kMaxDriftLimit = 86400;
// Page indexes a start index (unsigned 32-bit) can reach.
constexpr quint64 kLastPage = std::numeric_limits<quint32>::max() / wire::kRecordPageMax;

// The store that --db names (it must be there), else the default one when it
// is there; nullptr when there is none to read. False after a usage line.
bool openStore(const QCommandLineParser& o, std::unique_ptr<store::RecordStore>* out)
{
    store::Location where = store::defaultLocation();
    const bool named = o.isSet(QStringLiteral("db"));
    if (named) {
        QString error;
        if (!store::parseLocation(o.value(QStringLiteral("db")), &where, &error)) {
            usage(QStringLiteral("bad --db: %1").arg(error));
            return false;
        }
    } else if (!QFileInfo::exists(where.path)) {
        return true;
    }
    auto db = std::make_unique<store::RecordStore>(where);
    const store::RecordStore::Status status = db->open(store::RecordStore::Access::Read);
    if (status == store::RecordStore::Status::Ok) {
        *out = std::move(db);
        return true;
    }
    if (!named)
        return true; // the counts then come from the terminal alone
    usage(status == store::RecordStore::Status::Missing
            ? QStringLiteral("there is no records store at %1").arg(where.text())
            : QStringLiteral("cannot read the records store %1: %2")
                  .arg(where.text(), db->errorString()));
    return false;
}

struct Health
{
    double ms = -1; // -1: the clock was not read
    QString serial;
    QString version;
    bool clockKnown = false;
    qint64 drift = 0; // seconds the terminal's clock is ahead
    QDate today; // the terminal's
    qint64 users = -1; // -1: not read
    qint64 maxUsers = -1; // -1: not stated
    bool recordsKnown = false;
    quint64 records = 0;
    qint64 maxRecords = -1;
    double perDay = -1; // -1: not known
    qint64 daysLeft = -1; // -1: not known (no rate, or no capacity)
    QStringList flags;
};

// The steps of a check, as its flag names the one that failed ("failed:users").
const char* const kStepConnect = "connect";
const char* const kStepInfo = "info";
const char* const kStepClock = "clock";
const char* const kStepUsers = "users";
const char* const kStepRecords = "records";

QString valueOf(const documents::sysinfo::Read& info, const char* member)
{
    for (const documents::sysinfo::Read::Item& item : info.items) {
        if (item.member == QLatin1String(member))
            return item.value.trimmed();
    }
    return {};
}

qint64 countOf(const QString& text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? v : -1;
}

// Reads the clock, timing the exchange, and compares it with this machine's
// at the exchange's middle; the terminal's second is taken at its middle.
bool readClock(CmdClient& client, Health* h)
{
    quint8 clock[6] = {};
    QElapsedTimer timer;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    timer.start();
    if (!client.getRtc(clock))
        return false;
    h->ms = double(timer.nsecsElapsed()) / 1e6;
    const double middle = double(before) + h->ms / 2;
    const QDateTime terminal(
        QDate(documents::vendorcfg::kClockFirstYear + clock[0], clock[1], clock[2]),
        QTime(clock[3], clock[4], clock[5]));
    h->clockKnown = terminal.isValid();
    if (h->clockKnown) {
        h->today = terminal.date();
        h->drift = qRound64((double(terminal.toMSecsSinceEpoch()) + 500 - middle) / 1000);
    }
    return true;
}

// The records on the terminal, month by month, and the rate of the last 30
// days. Pages are read from where the store holds the month, when it does.
bool countRecords(CmdClient& client, store::RecordStore* db, Health* h)
{
    QVector<store::Month> months;
    QString why;
    if (!store::monthsOnTerminal(client, &months, {}, &why)) {
        if (!why.isEmpty())
            message(QStringLiteral("manovactl: ") + why);
        return false;
    }
    const store::Month current { quint16(h->today.year()), quint8(h->today.month()) };
    const QDate before = h->today.addMonths(-1);
    const store::Month previous { quint16(before.year()), quint8(before.month()) };
    quint64 inCurrent = 0, inPrevious = 0;
    // Where the store holds each month, in one query; none when it cannot be read.
    QHash<QString, store::MonthState> states;
    if (db)
        db->terminalState(h->serial, &states);
    for (const store::Month& m : qAsConst(months)) {
        const store::MonthState state = states.value(m.label());
        quint64 hint = 0;
        if (state.stored > 0)
            hint = (state.stored - 1) / quint64(wire::kRecordPageMax);
        quint64 count = 0;
        if (!countMonth(client, m, hint, &count))
            return false;
        h->records += count;
        if (h->clockKnown && m == current)
            inCurrent = count;
        if (h->clockKnown && m == previous)
            inPrevious = count;
    }
    h->recordsKnown = true;
    if (h->clockKnown)
        h->perDay = recordsPerDay(inCurrent, h->today.day(), inPrevious, before.daysInMonth());
    if (h->maxRecords >= 0 && quint64(h->maxRecords) <= h->records)
        h->daysLeft = 0;
    else if (h->maxRecords >= 0 && h->perDay > 0)
        h->daysLeft = qint64(std::floor(double(quint64(h->maxRecords) - h->records) / h->perDay));
    return true;
}

// " (about 3 days)" for a drift a person reads better so; empty below two minutes.
QString roughly(qint64 seconds)
{
    const struct
    {
        qint64 size;
        const char* unit;
    } units[] = { { 86400, "days" }, { 3600, "hours" }, { 60, "minutes" } };
    for (const auto& u : units) {
        if (seconds >= 2 * u.size)
            return QStringLiteral(" (about %1 %2)")
                .arg(qRound64(double(seconds) / u.size))
                .arg(QLatin1String(u.unit));
    }
    return {};
}

QString text(qint64 v)
{
    return v < 0 ? QString() : QString::number(v);
}

QString text(double v)
{
    return v < 0 ? QString() : QString::number(v, 'f', 1);
}

QJsonValue json(qint64 v)
{
    return v < 0 ? QJsonValue() : QJsonValue(double(v));
}

QJsonValue json(double v)
{
    return v < 0 ? QJsonValue() : QJsonValue(std::round(v * 10) / 10);
}

QJsonValue json(const QString& v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(v);
}

// The columns of the text form, in order; the JSON members have the same names.
const QStringList& columns()
{
    static const QStringList names { QStringLiteral("answers"), QStringLiteral("ms"),
        QStringLiteral("serial"), QStringLiteral("version"), QStringLiteral("clock_drift_s"),
        QStringLiteral("users"), QStringLiteral("max_user_num"), QStringLiteral("records"),
        QStringLiteral("max_record_num"), QStringLiteral("records_per_day"),
        QStringLiteral("days_until_full"), QStringLiteral("flags") };
    return names;
}

// One row per terminal whatever happened: what was learnt before a step
// failed, `answers` false and the step in its flags, so that the terminal a
// check exists to find is never left out.
void print(const Health& h, bool answers, bool asJson, bool header)
{
    const qint64 records = h.recordsKnown ? qint64(h.records) : -1;
    if (asJson) {
        printJson(QJsonObject { { "answers", answers }, { "ms", json(h.ms) },
            { "serial", json(h.serial) }, { "version", json(h.version) },
            { "clock_drift_s", h.clockKnown ? QJsonValue(double(h.drift)) : QJsonValue() },
            { "users", json(h.users) }, { "max_user_num", json(h.maxUsers) },
            { "records", json(records) }, { "max_record_num", json(h.maxRecords) },
            { "records_per_day", json(h.perDay) }, { "days_until_full", json(h.daysLeft) },
            { "flags", QJsonArray::fromStringList(h.flags) } });
        return;
    }
    if (header)
        printHeader(columns());
    printLine(QStringList { answers ? QStringLiteral("yes") : QStringLiteral("no"), text(h.ms),
        h.serial, h.version, h.clockKnown ? QString::number(h.drift) : QString(), text(h.users),
        text(h.maxUsers), text(records), text(h.maxRecords), text(h.perDay), text(h.daysLeft),
        h.flags.join(QLatin1Char(',')) }
                  .join(QLatin1Char('\t')));
}

// The row of a terminal whose step `step` failed, after the failure was said;
// returns `code`.
int failedAt(Health& h, const char* step, bool asJson, bool header, int code)
{
    h.flags << QStringLiteral("failed:") + QLatin1String(step);
    print(h, false, asJson, header);
    return code;
}

} // namespace

QList<QCommandLineOption> healthOptions()
{
    using O = QCommandLineOption;
    return { O(QStringLiteral("json"), QStringLiteral("Print a JSON object instead of a line.")),
        headerOption(),
        O(QStringLiteral("max-drift"),
            QStringLiteral("Flag a clock off by more than this many seconds (default %1).")
                .arg(kDefaultMaxDrift),
            QStringLiteral("seconds")),
        O(QStringLiteral("db"),
            QStringLiteral("The records store whose counts say where each month's last pages "
                           "are (default the default store, when there is one); the counts "
                           "themselves are the terminal's."),
            QStringLiteral("url")) };
}

bool countMonth(CmdClient& client, const store::Month& month, quint64 hintPage, quint64* count)
{
    // Not cleared: only what the pages fill is touched.
    QByteArray buffer(wire::kRecordPageCapacity, Qt::Uninitialized);
    const quint64 whole = quint64(wire::kRecordPageMax);
    quint64 full = 0; // pages 0 .. full - 1 are whole
    quint64 empty = kLastPage + 1; // pages from here on are empty
    quint64 step = 1;
    for (quint64 page = qMin(hintPage, kLastPage);;) {
        quint32 n = 0;
        if (!client.readRecord(
                month.year, month.month, buffer.data(), buffer.size(), quint32(page * whole), &n)) {
            // A page past the month's end may be refused rather than empty;
            // a lost link, or the month's first page refused, is a failure.
            if (page == 0 || !client.replyArrived())
                return false;
            n = 0;
        }
        if (n > 0 && n < whole) {
            *count = page * whole + n;
            return true;
        }
        if (n >= whole) {
            full = page + 1;
        } else {
            empty = page;
            step = 0; // no more growing steps: halve from here on
        }
        if (full >= empty) {
            *count = full * whole;
            return true;
        }
        if (step > 0) {
            page = qMin(page + step, empty - 1);
            step *= 2;
        } else {
            page = full + (empty - full) / 2;
        }
    }
}

double recordsPerDay(quint64 current, int day, quint64 previous, int previousDays)
{
    if (day >= kRateDays || previousDays <= 0)
        return day > 0 ? double(current) / day : 0;
    const double earlier = double(previous) * (kRateDays - day) / previousDays;
    return (double(current) + earlier) / kRateDays;
}

int siteHealth(Call& c)
{
    const QCommandLineParser& o = c.options;
    Session& session = c.session;
    qint64 maxDrift = kDefaultMaxDrift;
    if (o.isSet(QStringLiteral("max-drift"))) {
        bool ok = false;
        maxDrift = o.value(QStringLiteral("max-drift")).toLongLong(&ok);
        if (!ok || maxDrift < 0 || maxDrift > kMaxDriftLimit)
            return usage(QStringLiteral("bad --max-drift \"%1\": a whole number of seconds from "
                                        "0 to %2 is expected")
                             .arg(o.value(QStringLiteral("max-drift")))
                             .arg(kMaxDriftLimit));
    }
    std::unique_ptr<store::RecordStore> db;
    if (!openStore(o, &db))
        return Usage;
    const bool asJson = o.isSet(QStringLiteral("json"));
    const bool header = headerWanted(o);
    Health h;
    CmdClient* client = session.link();
    if (!client)
        return failedAt(h, kStepConnect, asJson, header, NoLink);
    QByteArray doc;
    if (const int e = session.document(&CmdClient::getSysInfo, &doc))
        return failedAt(h, kStepInfo, asJson, header, e);
    const documents::sysinfo::Read info = documents::sysinfo::read(doc.constData(), doc.size());
    if (!info.parsed)
        return failedAt(h, kStepInfo, asJson, header,
            session.fail(QStringLiteral("manovactl: the system information is not JSON")));
    h.serial = valueOf(info, "dev_serial");
    h.version = valueOf(info, "fw_version");
    h.maxUsers = countOf(valueOf(info, "max_user_num"));
    h.maxRecords = countOf(valueOf(info, "max_record_num"));
    if (!readClock(*client, &h))
        return failedAt(
            h, kStepClock, asJson, header, session.fail(QLatin1String(words::kGetRtcFailed)));
    documents::userlist::UserList users;
    if (const int e = readUsers(session, &users))
        return failedAt(h, kStepUsers, asJson, header, e);
    h.users = users.users.size();
    if (!countRecords(*client, db.get(), &h))
        return failedAt(h, kStepRecords, asJson, header, session.fail());
    session.clearLines();

    QStringList notes;
    if (!h.clockKnown) {
        h.flags << QStringLiteral("clock");
        notes << QStringLiteral("its clock reads no valid time");
    } else if (std::llabs(h.drift) > maxDrift) {
        h.flags << QStringLiteral("clock");
        notes << QStringLiteral("its clock is %1 s%2 %3 this machine's")
                     .arg(std::llabs(h.drift))
                     .arg(roughly(std::llabs(h.drift)),
                         h.drift > 0 ? QStringLiteral("ahead of") : QStringLiteral("behind"));
    }
    if (h.daysLeft >= 0 && h.daysLeft < kFullWarningDays) {
        h.flags << QStringLiteral("records");
        notes << (h.daysLeft == 0
                ? QStringLiteral("its records are full (%1 of %2)")
                      .arg(store::groupedNumber(h.records),
                          store::groupedNumber(quint64(h.maxRecords)))
                : QStringLiteral("its records will be full in about %1 days (%2 of %3, about %4 "
                                 "a day)")
                      .arg(h.daysLeft)
                      .arg(store::groupedNumber(h.records),
                          store::groupedNumber(quint64(h.maxRecords)))
                      .arg(qRound(h.perDay)));
    }
    print(h, true, asJson, header);
    if (h.flags.isEmpty())
        return Done;
    for (const QString& note : qAsConst(notes))
        message(QStringLiteral("manovactl: ") + note);
    if (Capture* c = capture()) {
        c->verdict = QStringLiteral("flagged");
        c->note = notes.join(QStringLiteral("; "));
    }
    return Refused;
}

} // namespace ctl
