/*
 * Carries out the commands that work with the records store: syncing a terminal into it, querying
 * it, deleting a month on the terminal once the store is shown to hold it, and forgetting a
 * terminal's device. Each command checks its arguments first, then opens the store with the access
 * it needs through storeOf(), and only then asks the session for the terminal's link, so a bad
 * option or store costs the terminal nothing. Query and forget never use the link. Problems with
 * options or with opening the store end in Usage, later refusals in Refused, and the terminal's
 * failures go through session.fail().
 */
#include "tools/manovactl/StoreCommands.h"

#include "documents/RecordDoc.h"
#include "store/Identity.h"
#include "store/Location.h"
#include "store/RecordStore.h"
#include "store/Schema.h"
#include "store/Sync.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/FileArgs.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/RecordText.h"
#include "tools/manovactl/RecordsCommands.h"
#include "tools/manovactl/Session.h"
#include "wire/Wire.h"

#include <QCommandLineParser>

#include <memory>

namespace ctl {

namespace {

using store::RecordStore;

// Output is handed to the file in pieces of about this size.
constexpr int kWriteChunk = 1 << 16;

// The default path appears in the help only and is not set as the option's value; locationOption()
// relies on that to tell a given --db from an absent one.
QCommandLineOption dbOption()
{
    return { QStringLiteral("db"),
        QStringLiteral("The records store: a file, sqlite:FILE or "
                       "postgresql://USER@HOST:PORT/DBNAME (default %1). A PostgreSQL password "
                       "comes from PGPASSWORD or ~/.pgpass, never from the command line.")
            .arg(store::defaultPath()),
        QStringLiteral("url") };
}

// Serves --month, --from and --to alike. The complaint is printed here, so a caller that gets
// false just returns Usage.
bool monthOption(const QCommandLineParser& o, const QString& name, store::Month* out)
{
    if (store::parseMonth(o.value(name), out))
        return true;
    usage(QStringLiteral("bad --%1 \"%2\": YYYY-MM is expected, for example 2026-12")
              .arg(name, o.value(name)));
    return false;
}

bool locationOption(const QCommandLineParser& o, store::Location* out)
{
    // The default location is taken as it is and never goes through parseLocation(), so this
    // branch cannot fail.
    if (!o.isSet(QStringLiteral("db"))) {
        *out = store::defaultLocation();
        return true;
    }
    QString error;
    if (store::parseLocation(o.value(QStringLiteral("db")), out, &error))
        return true;
    usage(QStringLiteral("bad --db: %1").arg(error));
    return false;
}

// Opens the store; Done, or Usage with a line that says why: nothing was
// sent to the terminal then, and the store was left as it was.
int openStore(RecordStore& db, RecordStore::Access access)
{
    // Taken once for the messages below, each of which names the store it is about.
    const QString where = db.location().text();
    // There is no default branch: Failed, and any status not listed, leaves the switch and gets
    // the general message at the end. Every status but Ok gives Usage.
    switch (db.open(access)) {
    case RecordStore::Status::Ok:
        return Done;
    case RecordStore::Status::Missing:
        return usage(
            QStringLiteral("there is no records store at %1 (records sync makes one)").arg(where));
    case RecordStore::Status::NotAStore:
        return usage(QStringLiteral("%1 is not a records store (%2); it was left as it is")
                         .arg(where, db.errorString()));
    case RecordStore::Status::Newer:
        return usage(QStringLiteral("the records store %1 was made by a newer manovactl (its "
                                    "schema version is %2, this manovactl knows up to %3); it "
                                    "was left as it is")
                         .arg(where)
                         .arg(db.foundVersion())
                         .arg(store::currentVersion()));
    case RecordStore::Status::ReadOnly:
        return usage(QStringLiteral("the records store %1 cannot be written (%2); nothing was "
                                    "asked of the terminal")
                         .arg(where, db.errorString()));
    case RecordStore::Status::Unreachable:
        return usage(
            QStringLiteral("cannot open the records store %1: %2").arg(where, db.errorString()));
    case RecordStore::Status::Failed:
        break;
    }
    return usage(QStringLiteral("the records store %1 failed: %2").arg(where, db.errorString()));
}

// The store that --db names, opened for `access`; Done, or the exit code.
int storeOf(
    const QCommandLineParser& o, RecordStore::Access access, std::unique_ptr<RecordStore>* db)
{
    // `*db` is set even when opening fails, so the returned code, not the pointer, says whether
    // the store can be used.
    store::Location where;
    if (!locationOption(o, &where))
        return Usage;
    *db = std::make_unique<RecordStore>(where);
    return openStore(**db, access);
}

// One stored record in the export's forms; CSV and JSON lines also name the
// terminal and the generation.
using RowFormat = std::function<void(QByteArray& out, const store::StoredRecord& r)>;

// `named`: the lines name their terminal and month (the result spans several).
bool rowFormat(const QString& name, bool named, RowFormat* out, QByteArray* header)
{
    // An unknown name returns false with `out` and `header` untouched. Only csv writes to
    // `header`; for the other forms the caller's buffer stays as it was.
    if (name == QLatin1String("lines")) {
        *out = [named](QByteArray& to, const store::StoredRecord& r) {
            // `named` is captured by value, as the function object outlives this call. The other
            // two forms name the terminal and month in every row and have no use for it.
            if (named)
                recordtext::appendStoreLinePrefix(to, r.month.toUtf8(), r.terminal.toUtf8());
            documents::records::appendRecordLine(to, r.raw.constData(), r.index);
            to += '\n';
        };
    } else if (name == QLatin1String("csv")) {
        *header = recordtext::storeCsvHeader();
        *out = [](QByteArray& to, const store::StoredRecord& r) {
            recordtext::appendStoreCsvRow(to, r.raw.constData(), r.index, r.month.toUtf8(),
                r.terminal.toUtf8(), r.generation);
        };
    } else if (name == QLatin1String("jsonl")) {
        *out = [](QByteArray& to, const store::StoredRecord& r) {
            recordtext::appendStoreJsonLine(to, r.raw.constData(), r.index, r.month.toUtf8(),
                r.terminal.toUtf8(), r.generation);
        };
    } else {
        return false;
    }
    return true;
}

} // namespace

QList<QCommandLineOption> syncOptions()
{
    return { { QStringLiteral("month"),
                 QStringLiteral("Only this month (default every month the terminal lists)."),
                 QStringLiteral("YYYY-MM") },
        dbOption(),
        { QStringLiteral("quiet"),
            QStringLiteral("Only failures, warnings and the total: no line per month and no "
                           "progress.") } };
}

// Only --format has a default value here, so o.value("format") can be read without isSet(). The
// month options are tested with isSet(), and --terminal and --match are empty when absent.
QList<QCommandLineOption> queryOptions()
{
    using O = QCommandLineOption;
    return { dbOption(),
        O(QStringLiteral("terminal"), QStringLiteral("Only this terminal (its serial number)."),
            QStringLiteral("serial")),
        O(QStringLiteral("month"), QStringLiteral("Only this month."), QStringLiteral("YYYY-MM")),
        O(QStringLiteral("from"), QStringLiteral("From this month on."), QStringLiteral("YYYY-MM")),
        O(QStringLiteral("to"), QStringLiteral("Up to this month."), QStringLiteral("YYYY-MM")),
        O(QStringLiteral("match"),
            QStringLiteral("Only records with this text in one of their four texts (as it is: "
                           "no wildcards, case counts)."),
            QStringLiteral("text")),
        O(QStringLiteral("format"),
            QStringLiteral("lines (default), csv or jsonl; CSV and JSON lines also name the "
                           "terminal and the generation."),
            QStringLiteral("format"), QStringLiteral("lines")),
        O({ QStringLiteral("o"), QStringLiteral("output") },
            QStringLiteral("Write the records to <file> (put in place when complete) instead of "
                           "standard output."),
            QStringLiteral("file")) };
}

QList<QCommandLineOption> deleteOptions()
{
    return { { QStringLiteral("if-synced"),
                 QStringLiteral("Only when the records store gives back every record the "
                                "terminal has for the month now: the store's rows of the month "
                                "and the terminal's month, read again just before, are compared "
                                "record for record.") },
        dbOption() };
}

QList<QCommandLineOption> forgetOptions()
{
    return { dbOption() };
}

// The store is opened for writing before the link is asked for, so a store that cannot be written
// is found while the terminal is still untouched. The sync itself is store::syncTerminal(); this
// function supplies its options and turns the way it stopped into an exit code.
int recordsSync(Call& c)
{
    const QCommandLineParser& o = c.options;
    Session& session = c.session;
    store::SyncOptions options;
    store::Month month;
    if (o.isSet(QStringLiteral("month"))) {
        if (!monthOption(o, QStringLiteral("month"), &month))
            return Usage;
        // With --month the list has this one month; otherwise it stays empty, which stands for
        // every month the terminal lists.
        options.months << month;
    }
    std::unique_ptr<RecordStore> db;
    if (const int e = storeOf(o, RecordStore::Access::Write, &db))
        return e;
    CmdClient* client = session.link();
    if (!client)
        return NoLink;
    options.quiet = o.isSet(QStringLiteral("quiet"));
    // The records of the month so far, where standard error is a terminal.
    ProgressLine progress;
    // The progress line is cleared first, or the message would land on the same line of the
    // screen. Both callbacks hold `progress` by reference, so it has to outlive the sync.
    options.line = [&progress](const QString& line) {
        progress.clear();
        message(line);
    };
    // Without a visible progress line, or with --quiet, the callback stays unset.
    if (progress.shown() && !options.quiet)
        options.progress = [&progress](const QString& month, quint64 stored) {
            progress.show(progressRecords(stored, month));
        };
    options.site = session.siteName();
    const store::SyncResult r = store::syncTerminal(*client, *db, options);
    // Clears what the last progress call left, before any closing message is printed.
    progress.clear();
    // Trouble on the store's side, or another device under the serial, is Refused. The two stops
    // that come from the terminal leave the switch, so that session.fail() chooses the exit code.
    switch (r.stop) {
    case store::SyncResult::Stop::Done:
        return Done;
    case store::SyncResult::Stop::Store:
    case store::SyncResult::Stop::OtherDevice:
        message(QStringLiteral("manovactl: ") + r.stopLine);
        return Refused;
    case store::SyncResult::Stop::Terminal:
    case store::SyncResult::Stop::NoSerial:
        break;
    }
    return session.fail(QStringLiteral("manovactl: ") + r.stopLine);
}

// Plain lines may take two passes over the store: one to learn whether the result spans several
// terminals or months, one to write it. The other forms need only the second, as their rows name
// both anyway.
int recordsQuery(Call& c)
{
    const QCommandLineParser& o = c.options;
    store::QueryFilter filter;
    filter.terminal = o.value(QStringLiteral("terminal"));
    filter.match = o.value(QStringLiteral("match"));
    store::Month m;
    const bool one = o.isSet(QStringLiteral("month"));
    // --month sets both ends of the range, so beside --from or --to one of them would silently
    // win.
    if (one && (o.isSet(QStringLiteral("from")) || o.isSet(QStringLiteral("to"))))
        return usage(QStringLiteral("--month goes without --from and --to"));
    for (const QString& name :
        { QStringLiteral("month"), QStringLiteral("from"), QStringLiteral("to") }) {
        if (!o.isSet(name))
            continue;
        if (!monthOption(o, name, &m))
            return Usage;
        // Read together with the next test: --month 2026-03 fills both ends with 2026-03, --from
        // fills only the first and --to only the last. An end that was not given stays empty.
        if (name != QLatin1String("to"))
            filter.fromMonth = m.label();
        if (name != QLatin1String("from"))
            filter.toMonth = m.label();
    }
    RowFormat format;
    QByteArray out;
    const QString formatName = o.value(QStringLiteral("format"));
    // Called before the store is opened so that an unknown format is refused early. For csv it
    // also puts the header row into `out`, from where it is written with the first records, or
    // alone when nothing matches.
    if (!rowFormat(formatName, false, &format, &out))
        return usage(QStringLiteral("unknown format \"%1\": lines, csv or jsonl").arg(formatName));
    std::unique_ptr<RecordStore> db;
    if (const int e = storeOf(o, RecordStore::Access::Read, &db))
        return e;
    // The window's lines name neither: where the result holds more than one
    // terminal or month, each line begins with both. A first pass reads as
    // far as the first record of another terminal or month (none where
    // --terminal and --month name one of each).
    const bool oneMonth = !filter.fromMonth.isEmpty() && filter.fromMonth == filter.toMonth;
    // --from and --to with the same month count as one month too. With the terminal named as well,
    // no two records can differ in either, and the pass is skipped.
    if (formatName == QLatin1String("lines") && !(oneMonth && !filter.terminal.isEmpty())) {
        QString terminal, month;
        bool several = false;
        const bool read = db->query(filter, [&](const store::StoredRecord& r) {
            // Both are empty only before the first record, whose terminal and month become the
            // ones the rest are compared with.
            if (terminal.isEmpty() && month.isEmpty()) {
                terminal = r.terminal;
                month = r.month;
                return true;
            }
            // Returning false ends the pass at the first record that differs, for one is enough to
            // decide.
            several = r.terminal != terminal || r.month != month;
            return !several;
        });
        // A pass that the callback cut short may also come back as false; `several` tells that
        // wanted stop from a real read error.
        if (!read && !several) {
            message(QStringLiteral("manovactl: the records store %1 could not be read: %2")
                        .arg(db->location().text(), db->errorString()));
            return Refused;
        }
        // Replaces the format chosen above, now that it is known whether the lines need their
        // prefix. The result needs no test, since the name was accepted before.
        rowFormat(formatName, several, &format, &out);
    }

    // Opened only after the first pass, so a store that fails there leaves the output untouched.
    OutputStream output(o.value(QStringLiteral("output")));
    if (!output.open())
        return output.cannotWrite();
    bool written = true;
    const bool read = db->query(filter, [&](const store::StoredRecord& r) {
        format(out, r);
        // Handing over pieces of 65536 bytes or a little more keeps memory bounded however many
        // records match. What remains below that size is written after the query.
        if (out.size() >= kWriteChunk) {
            // A short write counts as a failure, and returning it as false stops the query instead
            // of reading on for nothing.
            written = output.device().write(out) == out.size();
            out.clear();
        }
        return written;
    });
    // Tested before `read`, because a failed write also stops the query and would otherwise be
    // reported as an unreadable store.
    if (!written)
        return output.cannotWrite();
    if (!read) {
        message(QStringLiteral("manovactl: the records store %1 could not be read: %2")
                    .arg(db->location().text(), db->errorString()));
        return Refused;
    }
    // finish() comes last, after the remaining bytes: the returns above leave without it, so an
    // incomplete result is not put in place as the named file.
    if (output.device().write(out) != out.size() || !output.finish())
        return output.cannotWrite();
    return Done;
}

// With --if-synced the month is deleted only after a chain of checks, each of which returns on
// failure: the store opens, the terminal's identity matches the stored one, the month compares
// equal, and the store's records are durable. Their order matters, since each check relies on the
// one before it.
int recordsDelete(Call& c)
{
    const QCommandLineParser& o = c.options;
    const QString monthText = c.args.value(0);
    Session& session = c.session;
    if (!o.isSet(QStringLiteral("if-synced"))) {
        // Without --if-synced the store is never opened, so a --db would have no effect; it is
        // refused instead of being ignored.
        if (o.isSet(QStringLiteral("db")))
            return usage(QStringLiteral("--db goes with --if-synced"));
        return deleteMonth(c);
    }
    store::Month month;
    if (!monthArg(monthText, &month.year, &month.month))
        return Usage;
    std::unique_ptr<RecordStore> db;
    if (const int e = storeOf(o, RecordStore::Access::Read, &db))
        return e;
    CmdClient* client = session.link();
    if (!client)
        return NoLink;
    store::TerminalIdentity seen;
    // Filled in before readIdentity(), so that the identity compared below also has the site's
    // name for the terminal.
    seen.site = session.siteName();
    QString why;
    if (!store::readIdentity(*client, &seen, &why))
        return session.fail(why.isEmpty() ? QString() : QStringLiteral("manovactl: ") + why);
    const QString serial = seen.serial;
    // Any answer but Same refuses. The serial number alone does not prove that the stored records
    // came from this device, and the month check below looks them up by that serial.
    if (store::checkIdentity(*db, seen, false, QStringLiteral("nothing was deleted"), &why)
        != store::IdentityCheck::Same) {
        message(QStringLiteral("manovactl: ") + why);
        return Refused;
    }
    const store::MonthCheck check = store::checkMonth(*client, *db, serial, month);
    const QString kept = QStringLiteral("; nothing was deleted");
    switch (check.verdict) {
    // The only verdict that goes on to the deletion; the others return from within the switch.
    case store::MonthCheck::Verdict::Synced:
        break;
    // The terminal no longer has the month, so there is nothing to delete. That is a success, and
    // no delete request is sent.
    case store::MonthCheck::Verdict::Gone:
        message(check.line);
        return Done;
    case store::MonthCheck::Verdict::Missing:
    case store::MonthCheck::Verdict::StartedOver:
        // `kept` ends each refusal from here on, so the user reads every time that the terminal's
        // copy is still there.
        message(QStringLiteral("manovactl: ") + check.line + kept
            + QStringLiteral(" (records sync stores what is missing)"));
        return Refused;
    case store::MonthCheck::Verdict::Store:
        message(QStringLiteral("manovactl: ") + check.line + kept);
        return Refused;
    // Here the terminal failed rather than the comparison, so the exit code comes from the session
    // instead of being Refused.
    case store::MonthCheck::Verdict::Terminal:
        return session.fail(QStringLiteral("manovactl: ") + check.line + kept);
    }
    // What was read must outlive a power cut before the terminal's copy goes.
    if (!db->makeReadsDurable()) {
        message(QStringLiteral("manovactl: %1: the store's records could not be made durable "
                               "(%2)%3")
                    .arg(month.label(), db->errorString(), kept));
        return Refused;
    }
    // The one request here that changes the terminal. Anything put before it must keep returning
    // on failure, because the records cannot be read from the terminal again afterwards.
    if (!client->delRecord(month.year, month.month))
        return session.fail();
    // A month without records compares as synced with 0 stored. It is deleted all the same, and
    // the message then does not claim that the store holds anything.
    message(check.stored > 0
            ? QStringLiteral("%1: the store holds all %2 records of the month; it was deleted on "
                             "the terminal")
                  .arg(month.label(), store::groupedNumber(check.stored))
            : QStringLiteral("%1: the terminal has no records of the month; it was deleted "
                             "there all the same")
                  .arg(month.label()));
    return Done;
}

// Works on the store alone and never asks for the session's link, so the terminal need not be
// reachable.
int recordsForgetIdentity(Call& c)
{
    const QCommandLineParser& o = c.options;
    const QString serial = c.args.value(0);
    // A missing argument reads as an empty string too, so this one test covers both.
    if (serial.isEmpty())
        return usage(QStringLiteral("records forget-identity takes the terminal's serial number"));
    std::unique_ptr<RecordStore> db;
    if (const int e = storeOf(o, RecordStore::Access::Write, &db))
        return e;
    store::TerminalIdentity forgotten;
    bool known = false;
    // The return value and `known` answer different questions: false means that the store failed,
    // while true with `known` still false means that it had no device under this serial. The
    // latter is no error and ends in Done.
    if (!db->forgetIdentity(serial, &forgotten, &known)) {
        message(QStringLiteral("manovactl: the records store %1 could not forget the device of "
                               "serial number %2: %3")
                    .arg(db->location().text(), store::printableText(serial), db->errorString()));
        return Refused;
    }
    message(known ? QStringLiteral("serial number %1: the store forgot its device (%2); the next "
                                   "records sync of that serial records its terminal")
                        .arg(serial, store::describeDevice(forgotten))
                  : QStringLiteral("serial number %1: the store holds no device for it; nothing "
                                   "was changed")
                        .arg(store::printableText(serial)));
    return Done;
}

} // namespace ctl
