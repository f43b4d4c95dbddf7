/*
 * Turns the simulator's command line into a SimConfig, or into a help request or an error text.
 * The options are declared first, since both the help text and the parser are built from them;
 * then the checks run in a fixed order and the first failure ends the call. Numbers go through one
 * table that pairs each option with its range and a function that stores it, while address,
 * serial, MAC and the repeatable fault options have checks or steps of their own. Values gather in
 * a local SimConfig that is copied to the caller only at the end.
 */
#include "sim/SimOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <functional>
#include <limits>

namespace sim {

namespace {

// Reads all of the text as one number within min to max, both included. Empty text, trailing
// characters and values too large for 64 bits fail like a number out of range, and *out then keeps
// its old value.
bool toInt(const QString& text, qint64 min, qint64 max, qint64* out)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 0); // decimal, or 0x... hexadecimal
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

// The usage text is set on every path, the error text only with ParseResult::Error, and *config
// only with ParseResult::Ok, so after a failure the caller's configuration is as it was. All three
// pointers must be valid.
ParseResult parseSimOptions(
    const QStringList& arguments, SimConfig* config, QString* error, QString* usage)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Terminal simulator: answers the palm terminal's command protocol on a TCP port, with "
        "users, live hand images, documents, access records, QR codes and pushed messages.\n"
        "Numbers may be decimal or 0x-prefixed hexadecimal. On start it prints one line "
        "\"listening on <address>:<port>\"."));
    // Declared like any other option, so that asking for help comes back as a result and the
    // caller decides how to print it and end.
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    const QCommandLineOption listen(QStringLiteral("listen"),
        QStringLiteral("Address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    // The default in the help text is written out by hand while the real one comes from
    // kDefaultPort, so a change there needs one here. The options below likewise state their
    // default twice, in the description and as the value.
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Command port (default 20086; 0 picks a free port)."), QStringLiteral("n"),
        QString::number(TerminalServer::kDefaultPort));
    const QCommandLineOption seed(QStringLiteral("seed"),
        QStringLiteral("Seed of the generated data: records, names, cards, features (default 1)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption records(QStringLiteral("records-per-month"),
        QStringLiteral("Access records in each month of the last 36 months (default 10000)."),
        QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption users(QStringLiteral("users"),
        QStringLiteral("Users present at start, IDs 1 to n, each with enrolled palms (default 3)."),
        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption maxUsers(QStringLiteral("max-users"),
        QStringLiteral("Capacity of the user database (default 5000)."), QStringLiteral("n"),
        QStringLiteral("5000"));
    const QCommandLineOption recordMonths(QStringLiteral("record-months"),
        QStringLiteral("Months that hold records: the current one and the n - 1 before it "
                       "(default 37)."),
        QStringLiteral("n"), QStringLiteral("37"));
    const QCommandLineOption maxRecords(QStringLiteral("max-records"),
        QStringLiteral("Record capacity stated in the system information (default 1000000)."),
        QStringLiteral("n"), QStringLiteral("1000000"));
    // Has no default value on purpose: isSet() below then tells a given serial from an absent one,
    // and an absent one leaves the model's field alone. The same holds for the MAC address.
    const QCommandLineOption serial(QStringLiteral("serial"),
        QStringLiteral("Serial number, 1 to 15 letters and digits (default one drawn from the "
                       "seed)."),
        QStringLiteral("text"));
    const QCommandLineOption mac(QStringLiteral("mac"),
        QStringLiteral("MAC address in the system information (default one drawn from the "
                       "seed; empty: the document names none)."),
        QStringLiteral("text"));
    const QCommandLineOption enrollMs(QStringLiteral("enroll-ms"),
        QStringLiteral("How long an enrollment takes, in milliseconds (default 3000)."),
        QStringLiteral("n"), QStringLiteral("3000"));
    const QCommandLineOption recognitionMs(QStringLiteral("recognition-ms"),
        QStringLiteral("Time between two recognitions in a recognition mode, in milliseconds "
                       "(default 3000); each pass is filed as a record of the current month."),
        QStringLiteral("n"), QStringLiteral("3000"));
    // The numeric fault options from here on have no default value either, so one that is not
    // given leaves its field in SimConfig as initialized.
    const QCommandLineOption piece(QStringLiteral("piece-size"),
        QStringLiteral("Fault: write every reply in pieces of n bytes."), QStringLiteral("n"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"),
        QStringLiteral("Fault: wait n milliseconds before each reply."), QStringLiteral("n"));
    const QCommandLineOption closeAfter(QStringLiteral("close-after"),
        QStringLiteral("Fault: close a connection after its n-th reply."), QStringLiteral("n"));
    // Taken as text, not through the number table, because an item holds a code and one or more
    // statuses and the option may be repeated.
    const QCommandLineOption force(QStringLiteral("force-status"),
        QStringLiteral("Fault: answer command CODE with a bare STATUS frame instead of executing "
                       "it, e.g. 0x30=20. With several statuses (0x30=1,20,22) its requests "
                       "get them in turn, the last one repeating. Repeatable."),
        QStringLiteral("CODE=STATUS"));
    const QCommandLineOption garbage(QStringLiteral("garbage"),
        QStringLiteral("Fault: answer command CODE with random bytes of the reply's length. "
                       "Repeatable."),
        QStringLiteral("CODE"));
    const QCommandLineOption faultReplies(QStringLiteral("fault-replies"),
        QStringLiteral("Fault: apply the faults only to the first n replies, counted over all "
                       "connections; later replies are sound."),
        QStringLiteral("n"));
    const QCommandLineOption soundReplies(QStringLiteral("sound-replies"),
        QStringLiteral("Fault: the first n replies, counted over all connections, are sound; "
                       "the faults start after them."),
        QStringLiteral("n"));
    const QCommandLineOption flood(QStringLiteral("flood-bytes"),
        QStringLiteral("Fault: send n unasked bytes shortly after each reply."),
        QStringLiteral("n"));
    const QCommandLineOption cutAfter(QStringLiteral("cut-after"),
        QStringLiteral("Fault: send only the first n bytes of a reply, then close the connection."),
        QStringLiteral("n"));
    const QCommandLineOption keepPush(QStringLiteral("keep-push-address"),
        QStringLiteral("Keep the message address over a reboot and connect to it again after "
                       "one (by default a reboot forgets it)."));
    // The help lists the options in this order, so the faults stand together at the end. The help
    // text can be made only after this call, and an option missing here would be unknown to the
    // parser.
    p.addOptions({ help, listen, port, seed, records, recordMonths, maxRecords, serial, mac, users,
        maxUsers, enrollMs, recognitionMs, keepPush, piece, delay, closeAfter, force, garbage,
        faultReplies, soundReplies, flood, cutAfter });
    *usage = p.helpText();

    // Unlike process(), parse() reports an unknown option or a missing value without ending the
    // program. It skips the first argument as the program's name, so the caller must pass that
    // too.
    if (!p.parse(arguments)) {
        *error = p.errorText();
        return ParseResult::Error;
    }
    // Asked before any value is checked: --help with --port x still gives the help, while an
    // unknown option has already failed above.
    if (p.isSet(help))
        return ParseResult::Help;
    if (!p.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument: %1").arg(p.positionalArguments().first());
        return ParseResult::Error;
    }

    SimConfig c;
    // Takes literal addresses only; a host name such as localhost is not looked up and counts as
    // an error.
    if (!c.listen.setAddress(p.value(listen))) {
        *error = QStringLiteral("Bad value for --listen: %1 is not an IP address")
                     .arg(p.value(listen));
        return ParseResult::Error;
    }
    qint64 v = 0;
    // Each numeric option with its range; the first bad one is reported.
    const struct
    {
        const QCommandLineOption& option;
        qint64 min, max;
        std::function<void(qint64)> store;
    } numbers[] = {
        { port, 0, 65535, [&](qint64 n) { c.port = quint16(n); } },
        { seed, 0, std::numeric_limits<quint32>::max(),
            [&](qint64 n) { c.model.seed = quint32(n); } },
        { records, 0, 10000000, [&](qint64 n) { c.model.recordsPerMonth = int(n); } },
        { recordMonths, 1, 1200, [&](qint64 n) { c.model.recordMonths = int(n); } },
        { maxRecords, 0, std::numeric_limits<quint32>::max(),
            [&](qint64 n) { c.model.maxRecords = n; } },
        { users, 0, 65536, [&](qint64 n) { c.model.users = int(n); } },
        { maxUsers, 1, 65536, [&](qint64 n) { c.model.maxUsers = int(n); } },
        { enrollMs, 0, 600000, [&](qint64 n) { c.model.enrollMs = int(n); } },
        { recognitionMs, 1, 600000, [&](qint64 n) { c.model.recognitionMs = int(n); } },
        { piece, 1, 1 << 24, [&](qint64 n) { c.faults.pieceSize = int(n); } },
        { delay, 0, 600000, [&](qint64 n) { c.faults.delayMs = int(n); } },
        { closeAfter, 1, std::numeric_limits<int>::max(),
            [&](qint64 n) { c.faults.closeAfter = int(n); } },
        { faultReplies, 1, std::numeric_limits<int>::max(),
            [&](qint64 n) { c.faults.faultReplies = int(n); } },
        { soundReplies, 0, std::numeric_limits<int>::max(),
            [&](qint64 n) { c.faults.soundReplies = int(n); } },
        { flood, 1, 1 << 28, [&](qint64 n) { c.faults.floodBytes = int(n); } },
        { cutAfter, 1, 1 << 24, [&](qint64 n) { c.faults.cutAfter = int(n); } },
    };
    for (const auto& n : numbers) {
        // Skips an absent option that has no default. An absent one with a default goes on, so
        // defaults pass the same check and their single way into the configuration is this loop.
        if (!p.isSet(n.option) && n.option.defaultValues().isEmpty())
            continue;
        // Checked in the table's order, not that of the command line. For instance, --port 70000
        // is above 65535 and gives "Bad value for --port: 70000 (expected a number from 0 to
        // 65535)".
        if (!toInt(p.value(n.option), n.min, n.max, &v)) {
            *error = QStringLiteral("Bad value for --%1: %2 (expected a number from %3 to %4)")
                         .arg(n.option.names().first(), p.value(n.option))
                         .arg(n.min)
                         .arg(n.max);
            return ParseResult::Error;
        }
        n.store(v);
    }
    if (p.isSet(serial)) {
        const QString text = p.value(serial);
        bool ok = !text.isEmpty() && text.size() <= wire::kSerialBytes;
        // The limit of 0x80 is needed because isLetterOrNumber() also accepts letters of other
        // scripts. With ASCII alone, one character is one byte, so the length check above holds
        // for the stored bytes as well.
        for (const QChar ch : text)
            ok = ok && ch.unicode() < 0x80 && ch.isLetterOrNumber();
        if (!ok) {
            *error = QStringLiteral("Bad value for --serial: %1 (expected 1 to %2 letters and "
                                    "digits)")
                         .arg(text)
                         .arg(wire::kSerialBytes);
            return ParseResult::Error;
        }
        c.model.serial = text.toLatin1();
    }
    // An empty value is meaningful here: it asks for a document without a MAC address. macGiven
    // keeps that apart from an option that was not given.
    if (p.isSet(mac)) {
        c.model.macGiven = true;
        c.model.mac = p.value(mac).toUtf8();
    }
    c.model.keepPushAddress = p.isSet(keepPush);
    for (const QString& item : p.values(force)) {
        const QStringList parts = item.split(QLatin1Char('='));
        qint64 code = 0, status = 0;
        QList<quint8> statuses;
        // Exactly one equals sign is required, and parts[1] is read only once that is known. Thus
        // 0x30 and 0x30=1=2 are both refused.
        bool ok = parts.size() == 2 && toInt(parts[0], 0, 255, &code);
        for (const QString& s : ok ? parts[1].split(QLatin1Char(',')) : QStringList()) {
            // Once false, ok stays false, so one bad status spoils the whole item and the list
            // gathered so far is not used. Splitting keeps empty pieces, so 0x30= and 0x30=1,,2
            // fail too.
            ok = ok && toInt(s, 0, 255, &status);
            statuses << quint8(status);
        }
        if (!ok) {
            *error = QStringLiteral("Bad value for --force-status: %1 (expected CODE=STATUS or "
                                    "CODE=STATUS,STATUS,..., all 0 to 255, e.g. 0x30=20)")
                         .arg(item);
            return ParseResult::Error;
        }
        // One status and several go to different containers: 0x30=20 stores 20 in forceStatus
        // under code 48, and 0x30=1,20,22 stores the list in statusSequence. A code given in both
        // forms ends up in both.
        if (statuses.size() == 1)
            c.faults.forceStatus.insert(quint8(code), statuses.first());
        else
            c.faults.statusSequence.insert(quint8(code), statuses);
    }
    for (const QString& item : p.values(garbage)) {
        qint64 code = 0;
        // The whole item must be a code; 0x10=1 is refused because this fault takes no status.
        if (!toInt(item, 0, 255, &code)) {
            *error = QStringLiteral("Bad value for --garbage: %1 (expected a command code 0 to "
                                    "255, e.g. 0x10)")
                         .arg(item);
            return ParseResult::Error;
        }
        c.faults.garbage.insert(quint8(code));
    }
    *config = c;
    return ParseResult::Ok;
}

} // namespace sim
