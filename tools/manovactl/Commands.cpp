// manovactl's command table and the parsing of its command line (Commands.h).

#include "tools/manovactl/Commands.h"

#include "documents/UserListDoc.h"
#include "tools/manovactl/CaptureCommands.h"
#include "tools/manovactl/ClockCommands.h"
#include "tools/manovactl/Command.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/ConfigCommands.h"
#include "tools/manovactl/Help.h"
#include "tools/manovactl/ListenCommands.h"
#include "tools/manovactl/ModeCommands.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/QrCommands.h"
#include "tools/manovactl/RecordsCommands.h"
#include "tools/manovactl/RemoteEnrollCommands.h"
#include "tools/manovactl/SiteHealth.h"
#include "tools/manovactl/SiteListen.h"
#include "tools/manovactl/SiteRunner.h"
#include "tools/manovactl/SiteSync.h"
#include "tools/manovactl/SiteUsers.h"
#include "tools/manovactl/StoreCommands.h"
#include "tools/manovactl/UsersCommands.h"
#include "wire/Wire.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cstdio>

namespace ctl {

namespace {

// Serves both as the default of --host and in the example line of each command's help, so the two
// cannot differ.
constexpr const char* kDefaultHost = "192.168.31.5";
// Hides a negative number from the option parser for the time it parses.
const QChar kNegativeMark(0x1);
// Written by hand and not derived from the codes: when a body or run() returns a code for a new
// reason, this text has to be changed with it. The help, the manual page and the completion
// receive it through program().
constexpr const char* kHelpExit = "Exit codes: 0 done; 1 the terminal answered with a failure "
                                  "or with data that cannot be used, or a file could not be "
                                  "written (the reason on standard error); 2 usage error, also "
                                  "a file that cannot be written or a port that is taken "
                                  "(nothing was sent); 3 no connection or no reply in time; "
                                  "130 or 143 an export, or a command on a site, ended by SIGINT "
                                  "or SIGTERM. On a site (--site): 0 when every terminal is "
                                  "done, else the highest of 1 and 3 that occurred.";

// ---- the table -----------------------------------------------------------------

QCommandLineOption jsonOption()
{
    return { QStringLiteral("json"), QStringLiteral("Print JSON instead of plain text.") };
}

QCommandLineOption outputOption(const QString& what)
{
    return { { QStringLiteral("o"), QStringLiteral("output") },
        QStringLiteral("Write %1 to <file> instead of standard output.").arg(what),
        QStringLiteral("file") };
}

// The forms of output that --json chooses.
Output jsonArray()
{
    // The null value means that --json chooses the form by being given at all. Without it no
    // choice is met and the form stays Lines.
    return { site::Form::Lines, { { "json", nullptr, site::Form::JsonArray } } };
}

Output jsonObject()
{
    return { site::Form::Lines, { { "json", nullptr, site::Form::JsonObject } } };
}

} // namespace

// Choices are tried in their order and the first one met wins. For records export, --format jsonl
// fails the csv choice, meets the second and gives JsonLines. Without --format isSet() is false,
// although the option has a default value, so the result is the plain form. A value that equals
// none of the choices, for example CSV in capitals, also ends there.
site::Form Output::of(const QCommandLineParser& options) const
{
    for (const FormChoice& c : choices) {
        if (options.isSet(QLatin1String(c.option))
            && (!c.value || options.value(QLatin1String(c.option)) == QLatin1String(c.value)))
            return c.form;
    }
    return form;
}

// Builds a new list on each call. A pointer to an entry is good only while the caller keeps that
// list, which is why run() holds one table for its whole length.
QList<Command> commands()
{
    using O = QCommandLineOption;
    using site::Form;
    const auto json = jsonOption();
    const QString month = QStringLiteral("<YYYY-MM>");
    // Gives the bare flag at the end of an entry a name, so that the entry can be read without
    // looking up the order of Command's fields.
    const bool namesMonth = true;
    // Each entry fills Command by position: words, syntax, summary, least and greatest argument
    // count, options, body, then output, site and namesMonth. The last three may be left off, but
    // a later one needs an empty {} for those before it: records delete passes {} for output and
    // for site to reach namesMonth. A field added in the middle of Command therefore shifts the
    // values of every entry.
    return {
        { { "info" }, {}, "Print the terminal's system information.", 0, 0, { json }, sysInfo,
            jsonObject() },
        { { "users", "list" }, {}, "List the users.", 0, 0, { json, headerOption() }, usersList,
            jsonArray() },
        { { "users", "add" }, {},
            "Add a user; without --id the terminal's first free ID is taken. Prints the ID.", 0, 0,
            { O("id",
                  QStringLiteral("User ID (%1 to %2).")
                      .arg(documents::userlist::kMinUserId)
                      .arg(documents::userlist::kMaxUserId),
                  "id"),
                O("card", "Card number.", "number"),
                O("name", "User name (needed; at most 32 bytes in UTF-8).", "text"),
                O("department", "Department (at most 32 bytes in UTF-8).", "text") },
            usersAdd },
        { { "users", "remove" }, "<id>", "Remove a user.", 1, 1, {}, usersRemove },
        { { "users", "remove-features" }, "<id>", "Remove a user's palm features.", 1, 1, {},
            usersRemoveFeatures },
        { { "users", "clear" }, {}, "Remove every user.", 0, 0, {}, usersClear },
        { { "users", "diff" }, "<users.csv>",
            "Compare the users with a roster (CSV: id,name,card,department): print what users "
            "push would add, remove (--prune) and what differs (action, ID, the roster's name "
            "and card, the terminal's).",
            1, 1, rosterOptions(), usersDiff, jsonArray() },
        { { "users", "push" }, "<users.csv>",
            "Add the roster's users that the terminal lacks (and with --prune remove those the "
            "roster lacks); a user whose name or card differ is reported, not replaced, since "
            "that would remove their palms.",
            1, 1, rosterOptions(), usersPush, jsonArray() },
        { { "mode", "get" }, {}, "Print the work mode.", 0, 0, {}, modeGet },
        { { "mode", "set" }, "<mode>", QStringLiteral("Set the work mode: %1.").arg(modeNames()), 1,
            1, {}, modeSet },
        { { "enroll" }, "<id>", "Start enrolling a user's palm on the terminal.", 1, 1, {},
            enroll },
        { { "import-features" }, "<id> <file>", "Send a 10240-byte feature file for a user.", 2, 2,
            {}, importFeatures },
        { { "records", "months" }, {}, "List the terminal's record files.", 0, 0, { json },
            recordsMonths, jsonArray() },
        { { "records", "export" }, month,
            "Export a month's records: the window's lines, CSV (RFC 4180, UTF-8, a header row) "
            "or JSON lines. Progress on standard error when it is a terminal.",
            1, 1,
            { O("format", "lines (default), csv or jsonl.", "format", "lines"),
                outputOption("the records") },
            recordsExport,
            { Form::Lines,
                { { "format", "csv", Form::Csv }, { "format", "jsonl", Form::JsonLines } } },
            {}, namesMonth },
        { { "records", "delete" }, month,
            "Delete a month's records; with --if-synced only when the records store holds them "
            "all.",
            1, 1, deleteOptions(), recordsDelete, {}, {}, namesMonth },
        { { "records", "sync" }, {},
            "Store the records of every month the terminal lists (or of --month) in the records "
            "store, each once; a line per month with new records on standard error.",
            0, 0, syncOptions(), recordsSync, {}, { OnSite::Special, siteSync } },
        { { "records", "query" }, {},
            "Print stored records (no terminal needed) in terminal, month, generation and index "
            "order, as lines, CSV or JSON lines.",
            0, 0, queryOptions(), recordsQuery, {},
            { OnSite::Never, nullptr,
                "records query reads only the records store; it goes without --site "
                "(--terminal picks one terminal's records)" } },
        { { "records", "forget-identity" }, "<serial>",
            "Forget the device (MAC address, site name) that the records store holds for a "
            "serial number (no terminal needed), after records sync refused another device "
            "with it: the next sync of that serial records its terminal as the serial's.",
            1, 1, forgetOptions(), recordsForgetIdentity, {},
            { OnSite::Never, nullptr,
                "records forget-identity changes only the records store; it goes without "
                "--site" } },
        { { "records", "clear" }, {}, "Delete every record.", 0, 0, {}, recordsClear },
        { { "qr", "list" }, {}, "List the accepted QR codes.", 0, 0, { json }, qrList,
            jsonArray() },
        { { "qr", "add" }, {}, "Add a QR code.", 0, 0,
            { O("note", "The code's note (at most 31 bytes in UTF-8).", "text"),
                O("data", "The code's data (at most 511 bytes in UTF-8).", "text"),
                O("from", "Valid from \"YYYY-MM-DD hh:mm:ss\" (default now).", "time"),
                O("until", "Valid until \"YYYY-MM-DD hh:mm:ss\" (default 2099-12-31 23:59:59).",
                    "time") },
            qrAdd },
        { { "qr", "remove" }, {}, "Remove QR codes by note or by data.", 0, 0,
            { O("note", "Remove the codes with this note.", "text"),
                O("data", "Remove the codes with these data.", "text") },
            qrRemove },
        { { "qr", "clear" }, {}, "Remove every QR code.", 0, 0, {}, qrClear },
        { { "config", "get" }, "<output|vendor>",
            "Print or save a configuration document exactly as the terminal sends it.", 1, 1,
            { outputOption("the document") }, configGet, { Form::JsonObject } },
        { { "config", "set" }, "<output|vendor> <file>",
            "Send a configuration document; the file must hold a JSON object with the blocks of "
            "the document named.",
            2, 2, { O("force", "Send a JSON object that lacks the blocks of the document named.") },
            configSet },
        { { "clock", "get" }, {}, "Print the terminal's clock.", 0, 0, {}, clockGet },
        { { "clock", "set" }, "[<time>]",
            "Set the terminal's clock to \"YYYY-MM-DD hh:mm:ss\" or, with --now, to this "
            "machine's.",
            0, 1, { O("now", "This machine's local time.") }, clockSet },
        { { "distance", "get" }, {}, "Print the palm height the distance sensor measures.", 0, 0,
            {}, distanceGet },
        { { "distance", "correction", "get" }, {}, "Print the distance sensor's correction.", 0, 0,
            {}, correctionGet },
        { { "distance", "correction", "set" }, "<value>",
            QStringLiteral("Set the distance correction (%1 to %2).")
                .arg(wire::kTofBiasMin)
                .arg(wire::kTofBiasMax),
            1, 1, {}, correctionSet },
        { { "serial", "set" }, "<serial>", "Set the serial number (15 letters and digits).", 1, 1,
            {}, serialSet },
        { { "capture" }, "<palmprint|vein|joint>",
            "Save an image as PNG or RAW (by --format, else by the file's suffix).", 1, 1,
            { outputOption("the image"), O("format", "png or raw.", "format") }, captureImage },
        { { "remote-enroll", "start" }, {}, "Start a remote enrollment.", 0, 0,
            { O("id", QStringLiteral("User ID (default %1).").arg(wire::kRemoteEnrollUserId),
                "id") },
            remoteStart },
        { { "remote-enroll", "fetch" }, {},
            "Save the enrolled images (remote_img1.raw to remote_img5.raw) and features "
            "(remote_feat.bin).",
            0, 0,
            { O("id", QStringLiteral("User ID (default %1).").arg(wire::kRemoteEnrollUserId), "id"),
                O("dir", "Folder to save into (default the current one).", "dir", ".") },
            remoteFetch, {}, { OnSite::PerTerminal, nullptr, nullptr, "dir" } },
        { { "reboot" }, {}, "Reboot the terminal.", 0, 0, {}, reboot },
        { { "site", "health" }, {},
            "Check the terminal: answers (yes/no), reply time in ms, serial number, version, "
            "clock drift in s, users, user capacity, records, record capacity, records a day "
            "(last 30 days), days until full, flags (clock, records). Exit 1 when flagged.",
            0, 0, healthOptions(), siteHealth, jsonObject() },
        { { "listen" }, {},
            "Tell the terminal this machine's address and port, then print each message it "
            "pushes as one JSON line (time, peer, text) until interrupted.",
            0, 0,
            { O("port",
                QStringLiteral("Port to listen on (default %1; 0 picks a free one).")
                    .arg(kDefaultListenPort),
                "port") },
            listen, { Form::JsonLines }, { OnSite::Special, siteListen } },
    };
}

namespace {

// Reduces each command to what the help needs: name, syntax, summary and options, in the table's
// order. The overview, the manual page, the completion and the help of one command are all built
// from this, so a new table entry appears in them without further work.
QList<help::Entry> helpTable(const QList<Command>& table)
{
    QList<help::Entry> out;
    for (const Command& cmd : table)
        out << help::Entry { cmd.name(), cmd.syntax, cmd.summary, cmd.options };
    return out;
}

// Made for the global parser and again for each command's parser, so -h works both before the
// command (the overview) and after it (that command's page).
QCommandLineOption helpOption()
{
    return { { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help.") };
}

// The program's own help text; `options` are those before the command.
help::Program program(const QList<QCommandLineOption>& options)
{
    // The rate and the variable's name are filled in from the constants, so the help follows when
    // they change. `options` should be the same list that the global parser got, or the help would
    // describe other options than those accepted.
    return { QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
        QStringLiteral("Speaks to palm terminals from scripts: every operation of the Manova "
                       "window, on one terminal (--host) or on every terminal of a site file at "
                       "once (--site). A reply is waited for while its bytes keep coming, as long "
                       "as it keeps an average of %1 bytes a second after its first second (the "
                       "environment variable %2 sets another figure, 0 none). Debug lines of the "
                       "link are off unless --verbose or QT_LOGGING_RULES turns them on.")
            .arg(wire::kReplyMinRate)
            .arg(QLatin1String(kMinRateVariable)),
        options, QLatin1String(kHelpExit),
        { QStringLiteral("%1: the least average rate, in bytes a second, of a reply that is "
                         "still coming (default %2; 0 none).")
                .arg(QLatin1String(kMinRateVariable))
                .arg(wire::kReplyMinRate),
            QStringLiteral("QT_LOGGING_RULES: Qt's logging rules; manova.*.debug=true shows the "
                           "debug lines of the link and the listening server.") } };
}

// Writes UTF-8 whatever the locale is, with the length taken from the byte array. The bytes go
// through stdout's buffer.
void printOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// The command that a command line names, parsed.
struct Parsed
{
    // Points into the table that was given to parseCommand(), so that table must outlive this
    // struct.
    const Command* command = nullptr;
    QString name; // its words
    // QCommandLineParser cannot be copied, so neither can Parsed; that is why parseCommand() fills
    // one that its caller owns instead of returning it.
    QCommandLineParser options;
    QStringList args; // the positional arguments after its words
};

// What parseCommand returns when the command is to be run.
constexpr int kGoOn = -1;

// Finds and parses the command that `rest` (the words after the global
// options) names: kGoOn with `p` filled, or the exit code after its help or
// a usage line.
int parseCommand(
    const QList<Command>& table, const QStringList& rest, Parsed& p, const help::Program& about)
{
    // The longest run of words that names a command.
    const Command*& found = p.command;
    // Words are compared whole and with their case: "users remove-features 5" does not match the
    // entry "users remove". The command's words must stand first and together in `rest`; an option
    // between them prevents the match. The pointer kept is to the table's own element, not to a
    // copy.
    for (const Command& cmd : table) {
        if (rest.size() >= cmd.words.size() && rest.mid(0, cmd.words.size()) == cmd.words
            && (!found || cmd.words.size() > found->words.size()))
            found = &cmd;
    }
    if (!found) {
        // A family named without its command: say which ones it has.
        QStringList known;
        // Collects what may follow the first word. For "distance" alone the usage line reads
        // "distance needs one of: get, correction get, correction set". `rest` must not be empty,
        // since its first word is read here.
        for (const Command& cmd : table) {
            if (cmd.words.size() > 1 && cmd.words.first() == rest.first())
                known << cmd.words.mid(1).join(QLatin1Char(' '));
        }
        // The list is given only when the family's name stands alone. With a wrong second word, as
        // in "users lst x", the line below answers with unknown command "users lst", which shows
        // two words at most.
        if (!known.isEmpty() && rest.size() == 1)
            return usage(QStringLiteral("%1 needs one of: %2")
                             .arg(rest.first(), known.join(QLatin1String(", "))));
        return usage(QStringLiteral("unknown command \"%1\"; manovactl --help lists them")
                         .arg(rest.mid(0, 2).join(QLatin1Char(' '))));
    }

    p.name = found->name();
    const QString& name = p.name;
    QCommandLineParser& sub = p.options;
    const QCommandLineOption subHelp = helpOption();
    // The command's parser knows its own options and the help option, not the global ones: --host
    // after the command is an unknown option and ends in a usage line.
    sub.addOption(subHelp);
    sub.addOptions(found->options);
    sub.addPositionalArgument(
        name, QStringLiteral("The command."), (name + QLatin1Char(' ') + found->syntax).trimmed());
    // A negative number ("correction set -7") is an argument, not an option:
    // no option of the tool is a digit.
    static const QRegularExpression negative(QStringLiteral("^-\\d+$"));
    // A token after an option is left alone: it may be that option's value.
    QStringList words = rest;
    // Starts at 1, since word 0 is the command's first word and every check looks at the word
    // before.
    for (int i = 1; i < words.size(); ++i) {
        // In "distance correction set -7" the word before is "set", so -7 gets the mark and passes
        // the parser as an argument. A marked word no longer begins with a minus sign, so a second
        // negative number right after it is marked too. The pattern takes whole numbers only: -1.5
        // is left to the option parser.
        if (negative.match(words[i]).hasMatch() && !words[i - 1].startsWith(QLatin1Char('-')))
            words[i].prepend(kNegativeMark);
    }
    // parse() skips its first element as the program's name, so one is put in front. Unlike
    // process(), it returns on an error instead of ending the program, which keeps the exit code
    // in this function's hands and lets a caller parse further command lines.
    if (!sub.parse(QStringList { QCoreApplication::applicationName() } + words))
        return usage(QStringLiteral("%1: %2").arg(name, sub.errorText()));
    // Tested before the arguments are counted, so "users remove --help" shows the page although
    // the ID is missing.
    if (sub.isSet(subHelp)) {
        help::Entry entry = helpTable({ *found }).first();
        // The table's entry does not list the help option, as it is added to the parser
        // separately; without this the page would leave it out.
        entry.options.prepend(subHelp);
        printOut(help::page(about, entry,
            QStringLiteral("--host <address> and --port <port> come before the command: "
                           "manovactl --host %1 %2 ...")
                .arg(QLatin1String(kDefaultHost), name),
            helpTable(table)));
        // Done is not kGoOn, so the caller takes it as the exit code and does not run the command.
        return Done;
    }
    QStringList& args = p.args;
    // The parser counts the command's own words as positional arguments. They come first, so
    // cutting that many leaves the arguments: "users remove 12" becomes "12".
    args = sub.positionalArguments().mid(found->words.size());
    // Takes the mark off again, so the body reads -7 and not a text that integer() would reject.
    for (QString& a : args) {
        if (a.startsWith(kNegativeMark))
            a.remove(0, 1);
    }
    // Checked for all commands here, after the words are cut off. A body may thus read its first
    // minArgs arguments without testing the count; import-features has exactly two. Those between
    // minArgs and maxArgs, such as the time of clock set, may be absent.
    if (args.size() < found->minArgs || args.size() > found->maxArgs)
        return usage(
            QStringLiteral("%1 takes %2; see manovactl %1 --help")
                .arg(name,
                    found->syntax.isEmpty() ? QStringLiteral("no arguments") : found->syntax));
    return kGoOn;
}

// Used for a single terminal and for each command line of a site run. The call refers to the
// parsed options and the session instead of copying them, so both must live until the body
// returns. The body's result is passed on as the exit code.
int runParsed(Parsed& p, Session& session)
{
    session.setCommand(p.name);
    Call call { p.options, p.args, session };
    return p.command->body(call);
}

} // namespace

// Goes through the same helpTable() as the help that run() prints, so both list the same commands
// in the same order.
QList<help::Entry> commandTable()
{
    return helpTable(commands());
}

// Works from the outside in: global options first, then what needs no command (manual page,
// completion, version, help), then the command's own options and arguments, then the reply rate.
// Only after all this does it branch into a site run or a single session, so a mistake on the
// command line ends with its usage line before a Session is made here.
int run(const QStringList& arguments)
{
    // Must stay in place until the end: parsed.command points into it, and the function given to
    // the site run refers to it.
    const QList<Command> table = commands();
    QCommandLineParser global;
    const QCommandLineOption help = helpOption();
    const QCommandLineOption version(
        { QStringLiteral("v"), QStringLiteral("version") }, QStringLiteral("Print the version."));
    const QCommandLineOption man(
        QStringLiteral("man"), QStringLiteral("Print the manual page (roff) and exit."));
    const QCommandLineOption completion(QStringLiteral("bash-completion"),
        QStringLiteral("Print the bash completion script and exit."));
    const QCommandLineOption hostOption(QStringLiteral("host"),
        QStringLiteral("The terminal's address (default %1).").arg(QLatin1String(kDefaultHost)),
        QStringLiteral("address"), QLatin1String(kDefaultHost));
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("The terminal's command port (default %1).").arg(kDefaultPort),
        QStringLiteral("port"), QString::number(kDefaultPort));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
        QStringLiteral("Show every line of the link and the listening server on standard error, "
                       "and their debug lines."));
    // One list for the parser and for the help, man page and completion.
    const QList<QCommandLineOption> globals = QList<QCommandLineOption> {
        help, version, man, completion, hostOption, portOption, verboseOption, timestampsOption()
    } + siteOptions();
    global.addOptions(globals);
    global.addPositionalArgument(QStringLiteral("command"),
        QStringLiteral("The command; see below."), QStringLiteral("<command> [<args>]"));
    // Global parsing stops at the first word that is no option, and the rest is left for the
    // command's parser. This keeps the two --port options apart: in "--port 5000 listen --port 0"
    // the first is the terminal's port and the second the one to listen on.
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);

    const QStringList all = QStringList { QCoreApplication::applicationName() } + arguments;
    if (!global.parse(all))
        return usage(global.errorText());
    const help::Program about = program(globals);
    // With both options given the manual page wins. These exits come before a command is looked
    // for, so they need none.
    if (global.isSet(man) || global.isSet(completion)) {
        printOut(global.isSet(man) ? help::manPage(about, helpTable(table))
                                   : help::bashCompletion(about, helpTable(table)));
        return Done;
    }
    if (global.isSet(version)) {
        printOut(QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return Done;
    }
    setTimestamps(global.isSet(QStringLiteral("timestamps")));
    // Holds the command's words together with its options, still unparsed, in the order they were
    // typed.
    const QStringList rest = global.positionalArguments();
    // The debug lines of the link and the listening server are off unless
    // asked for; QT_LOGGING_RULES still has the last word.
    if (global.isSet(verboseOption))
        QLoggingCategory::setFilterRules(QStringLiteral("manova.*.debug=true"));
    // --help before a command shows the overview even when a command follows; the command's own
    // page needs --help after it. Without a command the same text is printed, but the exit code is
    // Usage, so a script that forgot the command does not see success.
    if (global.isSet(help) || rest.isEmpty()) {
        printOut(help::overview(about, helpTable(table)));
        return rest.isEmpty() && !global.isSet(help) ? Usage : Done;
    }

    Parsed parsed;
    // kGoOn is -1 and so differs from the exit codes the help lists, 0 among them. Anything else
    // means that help or a usage line has been printed and the program is to end.
    if (const int e = parseCommand(table, rest, parsed, about); e != kGoOn)
        return e;
    // Called here for its check alone; the rate itself is dropped. Doing it before the branch
    // below ends both a site run and a single one with Usage when the check fails.
    if (qint64 rate = 0; !replyMinRate(&rate))
        return Usage;
    if (global.isSet(QStringLiteral("site"))) {
        // isSet() tells an address or port that was typed from the defaults, which value() alone
        // would not. `rest` is handed over unparsed besides the parsed command, since the function
        // at the end takes a command line in that form.
        const SiteCall call { global, global.isSet(hostOption) || global.isSet(portOption),
            global.isSet(verboseOption), *parsed.command, parsed.options, parsed.args, rest,
            [&table, &about](const QStringList& commandLine, Session& session) {
                // Each call parses into its own Parsed, so two terminals share neither options nor
                // arguments, and the command line may differ from the one typed. The table and the
                // help data are captured by reference, so the function must not be called after
                // run() has returned.
                Parsed p;
                const int e = parseCommand(table, commandLine, p, about);
                return e != kGoOn ? e : runParsed(p, session);
            } };
        const int code = runSite(call);
        std::fflush(stdout);
        return code;
    }
    // Reached only without --site. An option that has a meaning only there is refused by name
    // instead of being silently ignored.
    if (const QString alone = siteOnlyOption(global); !alone.isEmpty())
        return usage(QStringLiteral("--%1 goes with --site").arg(alone));
    qint64 port = 0;
    // The limits make the cast to quint16 below lossless: 65536 would otherwise turn into 0. Port
    // 0 is refused here, though the help of listen offers it for that command's own --port.
    if (!numberArg(global.value(portOption), "port", 1, 65535, &port))
        return Usage;
    Session session(global.value(hostOption), quint16(port), global.isSet(verboseOption));
    const int code = runParsed(parsed, session);
    std::fflush(stdout);
    return code;
}

} // namespace ctl
