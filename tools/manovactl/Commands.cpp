#include "tools/manovactl/Commands.h"

#include "documents/JsonDoc.h"
#include "documents/OutputCfgDoc.h"
#include "documents/QrDoc.h"
#include "documents/RecordDoc.h"
#include "documents/SysInfoDoc.h"
#include "documents/UserListDoc.h"
#include "documents/VendorCfgDoc.h"
#include "files/RawImage.h"
#include "listen/WatchServer.h"
#include "recordexport/RecordExport.h"
#include "tools/manovactl/FileArgs.h"
#include "tools/manovactl/Interrupt.h"
#include "tools/manovactl/Output.h"
#include "tools/manovactl/RecordText.h"
#include "tools/manovactl/Session.h"
#include "tools/manovactl/SiteCommands.h"
#include "tools/manovactl/SiteHealth.h"
#include "tools/manovactl/SiteUsers.h"
#include "tools/manovactl/StoreCommands.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

namespace ctl {

namespace {

constexpr const char* kDefaultHost = "192.168.31.5";
// Hides a negative number from the option parser for the time it parses.
const QChar kNegativeMark(0x1);
constexpr const char* kHelpExit = "Exit codes: 0 done; 1 the terminal answered with a failure "
                                  "or with data that cannot be used, or a file could not be "
                                  "written (the reason on standard error); 2 usage error, also "
                                  "a file that cannot be written or a port that is taken "
                                  "(nothing was sent); 3 no connection or no reply in time; "
                                  "130 or 143 an export, or a command on a site, ended by SIGINT "
                                  "or SIGTERM. On a site (--site): 0 when every terminal is "
                                  "done, else the highest of 1 and 3 that occurred.";

// ---- what a command body gets -------------------------------------------------

struct Call
{
    const QCommandLineParser& options;
    QStringList args; // the positional arguments after the command's words
    Session& session;
};

struct Command
{
    QStringList words;
    QString syntax; // the positional arguments, for the help
    QString summary;
    int minArgs;
    int maxArgs;
    QList<QCommandLineOption> options;
    std::function<int(Call&)> body;
};

int usage(const QString& line)
{
    message(QStringLiteral("manovactl: ") + line);
    return Usage;
}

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

bool integer(const QString& text, qint64 min, qint64 max, qint64* out)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// A number argument in [min, max]; false with a usage line.
bool numberArg(const QString& text, const char* what, qint64 min, qint64 max, qint64* out)
{
    if (integer(text, min, max, out))
        return true;
    usage(QStringLiteral("bad %1 \"%2\": a whole number from %3 to %4 is expected")
              .arg(QLatin1String(what), text)
              .arg(min)
              .arg(max));
    return false;
}

bool monthArg(const QString& text, quint16* year, quint8* month)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (m.hasMatch()) {
        const int y = m.captured(1).toInt();
        const int mo = m.captured(2).toInt();
        if (y >= 1 && mo >= 1 && mo <= 12) {
            *year = quint16(y);
            *month = quint8(mo);
            return true;
        }
    }
    usage(QStringLiteral("bad month \"%1\": YYYY-MM is expected, for example 2026-12").arg(text));
    return false;
}

// "yyyy-MM-dd hh:mm:ss" or ISO 8601 ("yyyy-MM-ddThh:mm[:ss]"), local time.
bool timeArg(const QString& text, QDateTime* out)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) {
        usage(QStringLiteral("bad time \"%1\": \"YYYY-MM-DD hh:mm:ss\" is expected").arg(text));
        return false;
    }
    *out = t;
    return true;
}

// Writes data to -o's file, or to standard output when there is none.
int writeOut(const Call& c, const QByteArray& data)
{
    const QString path = c.options.value(QStringLiteral("output"));
    if (!path.isEmpty())
        return writeOutput(path, data);
    if (!writeStdout(data) || !flushStdout()) {
        message(QStringLiteral("manovactl: cannot write standard output: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return Refused;
    }
    return Done;
}

// A status command with no data: runs `op` on the connected client. A
// failure shows the client's lines, then `failLine` (the window's line for it).
int simple(Call& c, const std::function<bool(CmdClient&)>& op, const QString& failLine = QString())
{
    CmdClient* client = c.session.link();
    if (!client)
        return NoLink;
    return op(*client) ? Done : c.session.fail(failLine);
}

template <typename Length>
int fetchDocument(Call& c, bool (CmdClient::*get)(char*, Length*, int), QByteArray* doc)
{
    return c.session.document(get, doc);
}

// ---- system, users and mode ---------------------------------------------------

int sysInfo(Call& c)
{
    QByteArray doc;
    if (const int e = fetchDocument(c, &CmdClient::getSysInfo, &doc))
        return e;
    if (c.options.isSet(QStringLiteral("json"))) {
        // The document as the terminal sent it, once it is known to be JSON.
        Json::Value root;
        QString error;
        if (!documents::jsondoc::parse(doc.constData(), doc.size(), &root, &error))
            return c.session.fail(
                QStringLiteral("manovactl: the system information is not JSON: %1").arg(error));
        writeStdout(doc + '\n');
        return Done;
    }
    const documents::sysinfo::Read r = documents::sysinfo::read(doc.constData(), doc.size());
    if (!r.parsed)
        return c.session.fail(r.lines.join(QLatin1Char('\n')));
    // The members shown, name and value; the lines about skipped ones go to
    // standard error.
    for (const QString& line : r.skipped)
        message(line);
    for (const documents::sysinfo::Read::Item& i : r.items)
        printLine(i.member + QLatin1Char('\t') + i.value);
    return Done;
}

int usersList(Call& c)
{
    QByteArray doc;
    if (const int e = fetchDocument(c, &CmdClient::getUserList, &doc))
        return e;
    const documents::userlist::UserList list = documents::userlist::readUserList(
        doc.constData(), doc.size(), documents::userlist::UsersRead::All);
    if (!list.parsed)
        return c.session.fail(QStringLiteral("manovactl: the user list is not JSON"));
    if (c.options.isSet(QStringLiteral("json"))) {
        QJsonArray users;
        for (const documents::userlist::UserListEntry& u : list.users)
            users.append(
                QJsonObject { { "id", u.id }, { "card_id", u.cardId }, { "user_name", u.userName },
                    { "vein_cnt", u.veinCnt }, { "print_cnt", u.printCnt } });
        printJson(users);
        return Done;
    }
    for (const documents::userlist::UserListEntry& u : list.users)
        printLine(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                      .arg(u.id, u.cardId, u.userName)
                      .arg(u.veinCnt)
                      .arg(u.printCnt));
    return Done;
}

int usersAdd(Call& c)
{
    UserRecord user;
    qint64 v = 0;
    const bool haveId = c.options.isSet(QStringLiteral("id"));
    if (haveId) {
        if (!numberArg(c.options.value(QStringLiteral("id")), "user ID",
                documents::userlist::kMinUserId, documents::userlist::kMaxUserId, &v))
            return Usage;
        user.id = quint32(v);
    }
    if (c.options.isSet(QStringLiteral("card"))) {
        if (!numberArg(c.options.value(QStringLiteral("card")), "card number", 0, 0xFFFFFFFF, &v))
            return Usage;
        user.card = quint32(v);
    }
    const QString name = c.options.value(QStringLiteral("name"));
    const QString department = c.options.value(QStringLiteral("department"));
    const QString problem = documents::userlist::userTextProblem(name, department);
    if (!problem.isEmpty())
        return usage(problem);
    user.name = name.toUtf8();
    user.department = department.toUtf8();
    if (const int e = simple(c, [&](CmdClient& client) {
            return (haveId || client.getEmptyUID(&user.id)) && client.addUser(user);
        }))
        return e;
    printLine(QString::number(user.id));
    return Done;
}

int userIdCommand(Call& c, bool (CmdClient::*op)(quint32))
{
    qint64 id = 0;
    if (!numberArg(c.args.value(0), "user ID", documents::userlist::kMinUserId,
            documents::userlist::kMaxUserId, &id))
        return Usage;
    return simple(c, [&](CmdClient& client) { return (client.*op)(quint32(id)); });
}

// The work modes by name, as mode get prints them. mode set sends only the
// modes the window sends alone (those with the window's failure line); the
// others carry a user ID, and another command enters them, or the terminal
// only reports them.
struct ModeName
{
    const char* name;
    quint8 mode;
    const char* failLine; // the window's line when setting it fails
    const char* setBy; // the command that enters a mode mode set does not send
};
constexpr ModeName kModes[] = {
    { "empty", wire::ModeEmpty, "Instruction sending failed.", nullptr },
    { "enroll", wire::ModeEnroll, nullptr, "manovactl enroll ID" },
    { "local-recognition", wire::ModeLocalRecognition, "Fail to set mode.", nullptr },
    { "remote-recognition", wire::ModeRemoteRecognition, nullptr, nullptr },
    { "remote-enroll", wire::ModeRemoteEnroll, nullptr, "manovactl remote-enroll start" },
};

// The modes mode set sends, "empty or local-recognition", for the help and
// the usage line.
QString modeNames()
{
    QStringList names;
    for (const ModeName& m : kModes) {
        if (m.failLine)
            names << QLatin1String(m.name);
    }
    const QString last = names.takeLast();
    return names.isEmpty() ? last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

int modeGet(Call& c)
{
    quint8 mode = 0;
    if (const int e = simple(
            c, [&](CmdClient& client) { return client.getMode(&mode); },
            QStringLiteral("Fail to get mode.")))
        return e;
    for (const ModeName& m : kModes) {
        if (m.mode == mode) {
            printLine(QLatin1String(m.name));
            return Done;
        }
    }
    printLine(QString::number(mode));
    return Done;
}

int modeSet(Call& c)
{
    const QString want = c.args.value(0);
    for (const ModeName& m : kModes) {
        if (want != QLatin1String(m.name))
            continue;
        if (m.failLine)
            return simple(
                c, [&](CmdClient& client) { return client.setMode(m.mode); },
                QLatin1String(m.failLine));
        if (m.setBy)
            return usage(QStringLiteral("the mode \"%1\" is entered for a user: %2 does it")
                             .arg(want, QLatin1String(m.setBy)));
        return usage(QStringLiteral("the terminal only reports the mode \"%1\"; mode set takes "
                                    "%2")
                         .arg(want, modeNames()));
    }
    return usage(QStringLiteral("unknown mode \"%1\": %2").arg(want, modeNames()));
}

int enroll(Call& c)
{
    qint64 id = 0;
    if (!numberArg(c.args.value(0), "user ID", documents::userlist::kMinUserId,
            documents::userlist::kMaxUserId, &id))
        return Usage;
    return simple(c, [&](CmdClient& client) { return client.enrollPalm(qint32(id)); });
}

int importFeatures(Call& c)
{
    qint64 id = 0;
    if (!numberArg(c.args.value(0), "user ID", documents::userlist::kMinUserId,
            documents::userlist::kMaxUserId, &id))
        return Usage;
    QByteArray features;
    if (!readInput(c.args.value(1), wire::kFeatureBytes, &features))
        return Usage;
    if (features.size() != wire::kFeatureBytes)
        return usage(QStringLiteral("%1 is not a feature file of %2 bytes")
                         .arg(c.args.value(1))
                         .arg(wire::kFeatureBytes));
    return simple(c, [&](CmdClient& client) {
        return client.importFeature(qint32(id), 0, features.constData(), features.size());
    });
}

// ---- records -------------------------------------------------------------------

int recordsMonths(Call& c)
{
    QByteArray doc;
    if (const int e = fetchDocument(c, &CmdClient::getRecordFiles, &doc))
        return e;
    const documents::records::RecordFileList list
        = documents::records::readRecordFiles(doc.constData(), doc.size());
    if (list.result != documents::listdoc::Result::Ok)
        return c.session.fail(
            QStringLiteral("manovactl: the record-file list is not a JSON object"));
    QJsonArray items;
    for (const documents::records::RecordFileList::Item& item : list.items) {
        if (!item.ok)
            continue;
        if (c.options.isSet(QStringLiteral("json")))
            items.append(item.text);
        else
            printLine(item.text);
    }
    if (c.options.isSet(QStringLiteral("json")))
        printJson(items);
    return Done;
}

int recordsExport(Call& c)
{
    quint16 year = 0;
    quint8 month = 0;
    if (!monthArg(c.args.value(0), &year, &month))
        return Usage;
    const QString format = c.options.value(QStringLiteral("format"));
    recordexport::ExportOptions options;
    const QByteArray label = QStringLiteral("%1-%2")
                                 .arg(int(year), 4, 10, QLatin1Char('0'))
                                 .arg(int(month), 2, 10, QLatin1Char('0'))
                                 .toUtf8();
    if (format == QLatin1String("csv")) {
        options.header = recordtext::csvHeader();
        options.appendRecord = [label](QByteArray& page, const char* record, quint32 index) {
            recordtext::appendCsvRow(page, record, index, label);
        };
    } else if (format == QLatin1String("jsonl")) {
        options.appendRecord = [label](QByteArray& page, const char* record, quint32 index) {
            recordtext::appendJsonLine(page, record, index, label);
        };
    } else if (format != QLatin1String("lines")) {
        return usage(QStringLiteral("unknown format \"%1\": lines, csv or jsonl").arg(format));
    }
    const QString path = c.options.value(QStringLiteral("output"));
    if (!path.isEmpty() && !checkOutput(path))
        return Usage;
    // A device or a pipe is written in place, like standard output.
    const bool direct = path.isEmpty() || isDeviceOrPipe(path);
    const bool earlier = !direct && QFileInfo::exists(path);
    options.note = [](const QString& line) {
        if (!Interrupt::received()) // pages read again once interrupted are no news
            message(line);
    };
    // Not for a terminal of a site: its lines are captured.
    const bool tty = !capture() && isatty(STDERR_FILENO);
    if (tty)
        options.progress = [](quint64 written) {
            std::fprintf(
                stderr, "\rmanovactl: %llu records", static_cast<unsigned long long>(written));
            std::fflush(stderr);
        };
    CmdClient* client = c.session.link();
    if (!client)
        return NoLink;
    // SIGINT or SIGTERM stops the export before its next page; closing the
    // link ends a page read in progress once its wait has heard nothing for
    // its usual time. The file is then left as by any stopped export.
    const Interrupt interrupt([client] { client->disconnectDevice(); });
    options.cancelled = [] { return Interrupt::received() != 0; };
    recordexport::FileExportResult result;
    if (path.isEmpty()) {
        StdoutDevice out;
        static_cast<recordexport::ExportResult&>(result)
            = recordexport::exportMonth(*client, year, month, out, options);
    } else if (direct) {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            message(QStringLiteral("manovactl: cannot write %1: %2").arg(path, out.errorString()));
            return Refused;
        }
        static_cast<recordexport::ExportResult&>(result)
            = recordexport::exportMonth(*client, year, month, out, options);
    } else {
        result = recordexport::exportMonthToFile(*client, year, month, path, options);
    }
    if (tty)
        std::fputc('\n', stderr);
    if (result.complete) {
        // An empty export is written all the same; a script may not expect it.
        if (result.written == 0)
            message(QStringLiteral("manovactl: the terminal holds no records for %1.")
                        .arg(QString::fromUtf8(label)));
        return Done;
    }
    if (Interrupt::received()) {
        c.session.clearLines(); // the closed link's lines
        QString line = QStringLiteral("manovactl: the export was ended by %1 after %2 records")
                           .arg(QLatin1String(Interrupt::name()))
                           .arg(result.written);
        if (!result.partialPath.isEmpty())
            line += QStringLiteral("; they were kept in %1").arg(result.partialPath);
        if (earlier)
            line += QStringLiteral("; the earlier export %1 is unchanged").arg(path);
        message(line + QLatin1Char('.'));
        return Interrupt::exitCode();
    }
    return c.session.fail(result.stopLine);
}

int recordsDelete(Call& c)
{
    quint16 year = 0;
    quint8 month = 0;
    if (!monthArg(c.args.value(0), &year, &month))
        return Usage;
    return simple(c, [&](CmdClient& client) { return client.delRecord(year, month); });
}

// ---- QR codes ------------------------------------------------------------------

int qrList(Call& c)
{
    QByteArray doc;
    if (const int e = fetchDocument(c, &CmdClient::getQrList, &doc))
        return e;
    const documents::qr::QrList list = documents::qr::readQrList(doc.constData(), doc.size());
    if (list.result != documents::listdoc::Result::Ok)
        return c.session.fail(QStringLiteral("manovactl: the QR list is not a JSON object"));
    const bool json = c.options.isSet(QStringLiteral("json"));
    QJsonArray entries;
    for (const documents::qr::QrList::Entry& e : list.entries) {
        if (!e.ok)
            continue;
        if (json)
            entries.append(
                QJsonObject { { "name", e.name }, { "st", e.st }, { "et", e.et }, { "QR", e.qr } });
        else
            printLine(QStringLiteral("%1\t%2\t%3\t%4").arg(e.name, e.st, e.et, e.qr));
    }
    if (json)
        printJson(entries);
    return Done;
}

int qrAdd(Call& c)
{
    QDateTime from = QDateTime::currentDateTime();
    QDateTime until(QDate(2099, 12, 31), QTime(23, 59, 59));
    if (c.options.isSet(QStringLiteral("from"))
        && !timeArg(c.options.value(QStringLiteral("from")), &from))
        return Usage;
    if (c.options.isSet(QStringLiteral("until"))
        && !timeArg(c.options.value(QStringLiteral("until")), &until))
        return Usage;
    const documents::qr::Built b
        = documents::qr::buildEntry(c.options.value(QStringLiteral("note")),
            c.options.value(QStringLiteral("data")), from, until);
    switch (b.check) {
    case documents::qr::Check::EmptyNote:
        return usage(QStringLiteral("--note is needed"));
    case documents::qr::Check::NoteTooLong:
        return usage(QStringLiteral("the note takes at most %1 bytes in UTF-8")
                         .arg(documents::qr::kNoteMaxBytes));
    case documents::qr::Check::EmptyData:
        return usage(QStringLiteral("--data is needed"));
    case documents::qr::Check::DataTooLong:
        return usage(QStringLiteral("the data take at most %1 bytes in UTF-8")
                         .arg(documents::qr::kDataMaxBytes));
    case documents::qr::Check::BadPeriod:
        return usage(QStringLiteral("--from must be earlier than --until"));
    case documents::qr::Check::Ok:
        break;
    }
    return simple(c, [&](CmdClient& client) { return client.addQrCode(b.entry); });
}

int qrRemove(Call& c)
{
    const bool byNote = c.options.isSet(QStringLiteral("note"));
    if (byNote == c.options.isSet(QStringLiteral("data")))
        return usage(QStringLiteral("give either --note or --data"));
    const QByteArray key
        = c.options.value(byNote ? QStringLiteral("note") : QStringLiteral("data")).toUtf8();
    if (key.size() > wire::kQrKeyField || key.contains('\0'))
        return usage(
            QStringLiteral("the key takes at most %1 bytes in UTF-8").arg(wire::kQrKeyField));
    return simple(c, [&](CmdClient& client) {
        return byNote ? client.delQrByNote(key.constData()) : client.delQrByData(key.constData());
    });
}

// ---- configuration, clock, sensor, serial -----------------------------------------

struct Document
{
    bool (CmdClient::*get)(char*, quint32*, int);
    bool (CmdClient::*set)(const char*, quint32);
    // The first of its blocks that a document lacks; empty for one of this kind.
    QString (*missingBlock)(const char*, qsizetype);
    const char* name;
    const char* other; // the other kind's name
};

bool documentArg(const QString& name, Document* out)
{
    if (name == QLatin1String("output")) {
        *out = { &CmdClient::getOutputCfg, &CmdClient::setOutputCfg,
            documents::outputcfg::missingBlock, "output", "vendor" };
        return true;
    }
    if (name == QLatin1String("vendor")) {
        *out = { &CmdClient::getVendorCfg, &CmdClient::setVendorCfg,
            documents::vendorcfg::missingBlock, "vendor", "output" };
        return true;
    }
    usage(QStringLiteral("unknown configuration \"%1\": output or vendor").arg(name));
    return false;
}

int configGet(Call& c)
{
    Document d;
    if (!documentArg(c.args.value(0), &d))
        return Usage;
    const QString path = c.options.value(QStringLiteral("output"));
    if (!path.isEmpty() && !checkOutput(path))
        return Usage;
    QByteArray doc;
    if (const int e = fetchDocument(c, d.get, &doc))
        return e;
    // Exactly as the terminal sent it, as the window saves it.
    return writeOut(c, doc);
}

int configSet(Call& c)
{
    Document d;
    if (!documentArg(c.args.value(0), &d))
        return Usage;
    QByteArray doc;
    if (!readInput(c.args.value(1), wire::kMaxPayload, &doc))
        return Usage;
    if (doc.size() > wire::kMaxPayload)
        return usage(QStringLiteral("%1 is larger than the %2 bytes a request carries")
                         .arg(c.args.value(1))
                         .arg(wire::kMaxPayload));
    Json::Value root;
    QString error;
    if (!documents::jsondoc::parse(doc.constData(), doc.size(), &root, &error) || !root.isObject())
        return usage(QStringLiteral("%1 is not a JSON object%2")
                         .arg(c.args.value(1), error.isEmpty() ? QString() : ": " + error));
    // A backup of the other document would replace this one's settings.
    const QString missing = d.missingBlock(doc.constData(), doc.size());
    if (!missing.isEmpty() && !c.options.isSet(QStringLiteral("force"))) {
        Document other;
        documentArg(QLatin1String(d.other), &other);
        const bool swapped = other.missingBlock(doc.constData(), doc.size()).isEmpty();
        return usage(QStringLiteral("%1 does not hold the %2 configuration: it has no \"%3\" "
                                    "block%4; --force sends it anyway")
                         .arg(c.args.value(1), QLatin1String(d.name), missing,
                             swapped ? QStringLiteral(" (it is the %1 configuration)")
                                           .arg(QLatin1String(d.other))
                                     : QString()));
    }
    return simple(c,
        [&](CmdClient& client) { return (client.*d.set)(doc.constData(), quint32(doc.size())); });
}

int clockGet(Call& c)
{
    quint8 clock[6] = {};
    if (const int e = simple(
            c, [&](CmdClient& client) { return client.getRtc(clock); },
            QStringLiteral("Fail to get RTC.")))
        return e;
    printLine(QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d",
        clock[0] + documents::vendorcfg::kClockFirstYear, clock[1], clock[2], clock[3], clock[4],
        clock[5]));
    return Done;
}

int clockSet(Call& c)
{
    const bool now = c.options.isSet(QStringLiteral("now"));
    if (now == !c.args.isEmpty())
        return usage(QStringLiteral("give either --now or a time \"YYYY-MM-DD hh:mm:ss\""));
    QDateTime when = QDateTime::currentDateTime();
    if (!now && !timeArg(c.args.value(0), &when))
        return Usage;
    const int year = when.date().year();
    if (year < documents::vendorcfg::kClockFirstYear || year > documents::vendorcfg::kClockLastYear)
        return usage(
            QStringLiteral("bad time \"%1\": the terminal's clock takes the years %2 to %3")
                .arg(now ? when.toString(Qt::ISODate) : c.args.value(0))
                .arg(documents::vendorcfg::kClockFirstYear)
                .arg(documents::vendorcfg::kClockLastYear));
    const std::array<quint8, 6> clock = documents::vendorcfg::clockBytes(when);
    return simple(
        c, [&](CmdClient& client) { return client.setRtc(clock.data()); },
        QStringLiteral("RTC time set failed."));
}

int distanceGet(Call& c)
{
    quint16 distance = 0;
    // The window's line when the palm height cannot be read.
    if (const int e = simple(
            c, [&](CmdClient& client) { return client.getTofDist(&distance); },
            QStringLiteral("Image acquisition failed.")))
        return e;
    printLine(QString::number(distance));
    return Done;
}

int correctionGet(Call& c)
{
    qint32 value = 0;
    if (const int e = simple(c, [&](CmdClient& client) { return client.getTofBias(&value); }))
        return e;
    printLine(QString::number(value));
    return Done;
}

int correctionSet(Call& c)
{
    qint64 value = 0;
    if (!numberArg(c.args.value(0), "correction", wire::kTofBiasMin, wire::kTofBiasMax, &value))
        return Usage;
    return simple(c, [&](CmdClient& client) { return client.calibTofBias(qint16(value)); });
}

int serialSet(Call& c)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{15}$"));
    const QString serial = c.args.value(0);
    if (!form.match(serial).hasMatch())
        return usage(
            QStringLiteral("bad serial number \"%1\": 15 ASCII letters and digits").arg(serial));
    const QByteArray bytes = serial.toLatin1();
    return simple(c,
        [&](CmdClient& client) { return client.setSerial(bytes.constData(), wire::kSerialBytes); });
}

// ---- images and remote enrollment ----------------------------------------------

int capture(Call& c)
{
    const QString kind = c.args.value(0);
    const QString path = c.options.value(QStringLiteral("output"));
    if (kind != QLatin1String("palmprint") && kind != QLatin1String("vein")
        && kind != QLatin1String("joint"))
        return usage(QStringLiteral("unknown image \"%1\": palmprint, vein or joint").arg(kind));
    if (path.isEmpty())
        return usage(QStringLiteral("-o <file> is needed"));
    QString format = c.options.value(QStringLiteral("format"));
    if (format.isEmpty())
        format = path.endsWith(QLatin1String(".raw"), Qt::CaseInsensitive) ? QStringLiteral("raw")
                                                                           : QStringLiteral("png");
    if (format != QLatin1String("png") && format != QLatin1String("raw"))
        return usage(QStringLiteral("unknown format \"%1\": png or raw").arg(format));
    if (!checkOutput(path))
        return Usage;
    CmdClient* client = c.session.link();
    if (!client)
        return NoLink;
    std::vector<uchar> first(wire::kImgBytes), second(wire::kImgBytes), joint;
    const uchar* image = first.data();
    int width = wire::kImgWidth;
    bool ok = false;
    QString failLine; // the preview's line
    if (kind == QLatin1String("palmprint")) {
        ok = client->getRgbImg(first.data());
        failLine = QStringLiteral("Palmprint image acquisition failed.");
    } else if (kind == QLatin1String("vein")) {
        ok = client->getIrImg(first.data());
        failLine = QStringLiteral("Palm vein image acquisition failed.");
    } else {
        ok = client->getMixImg(first.data(), second.data());
        failLine = QStringLiteral("Image acquisition failed.");
        joint.resize(files::rawimage::kJointBytes);
        files::rawimage::join(first.data(), second.data(), joint.data());
        image = joint.data();
        width = files::rawimage::kJointWidth;
    }
    if (!ok)
        return c.session.fail(failLine);
    const qint64 size = qint64(width) * wire::kImgHeight;
    if (format == QLatin1String("raw"))
        return writeOutput(
            path, QByteArray::fromRawData(reinterpret_cast<const char*>(image), int(size)));
    // Encoded in memory, so that the file is written whole like any other.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!QImage(image, width, wire::kImgHeight, width, QImage::Format_Grayscale8)
             .save(&buffer, "PNG")) {
        message(QStringLiteral("manovactl: the image could not be encoded as PNG"));
        return Refused;
    }
    return writeOutput(path, png);
}

bool remoteIdArg(const Call& c, qint64* id)
{
    *id = wire::kRemoteEnrollUserId;
    return !c.options.isSet(QStringLiteral("id"))
        || numberArg(c.options.value(QStringLiteral("id")), "user ID", 0,
            documents::userlist::kMaxUserId, id);
}

int remoteStart(Call& c)
{
    qint64 id = 0;
    if (!remoteIdArg(c, &id))
        return Usage;
    return simple(c, [&](CmdClient& client) { return client.remoteEnroll(qint32(id)); });
}

int remoteFetch(Call& c)
{
    qint64 id = 0;
    if (!remoteIdArg(c, &id))
        return Usage;
    const QString dir = c.options.value(QStringLiteral("dir"));
    if (!QDir(dir).exists())
        return usage(QStringLiteral("no folder %1").arg(dir));
    QStringList names;
    for (int number = 1; number <= wire::kRemoteImages; ++number)
        names << QStringLiteral("remote_img%1.raw").arg(number);
    names << QStringLiteral("remote_feat.bin");
    for (const QString& name : qAsConst(names)) {
        if (!checkOutput(QDir(dir).filePath(name)))
            return Usage;
    }
    CmdClient* client = c.session.link();
    if (!client)
        return NoLink;
    std::vector<uchar> received(files::rawimage::kJointBytes), joint(files::rawimage::kJointBytes);
    auto save = [&](const QString& name, const uchar* data, qint64 size) {
        return writeOutput(QDir(dir).filePath(name),
                   QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)))
            == Done;
    };
    for (int number = 0; number < wire::kRemoteImages; ++number) {
        if (!client->getRemoteEnrollImg(
                received.data(), files::rawimage::kJointBytes, qint32(id), quint8(number)))
            return c.session.fail();
        files::rawimage::join(received.data(), received.data() + wire::kImgBytes, joint.data());
        if (!save(names[number], joint.data(), files::rawimage::kJointBytes))
            return Refused;
    }
    if (!client->getRemoteEnrollFeat(received.data(), wire::kImgBytes, quint32(id)))
        return c.session.fail();
    return save(names.last(), received.data(), wire::kFeatureBytes) ? Done : Refused;
}

// ---- listening -----------------------------------------------------------------

int listen(Call& c)
{
    qint64 port = kDefaultListenPort;
    if (c.options.isSet(QStringLiteral("port"))
        && !numberArg(c.options.value(QStringLiteral("port")), "port", 0, 65535, &port))
        return Usage;
    const QHostAddress terminal = terminalAddress(c.session.host());
    if (terminal.protocol() != QAbstractSocket::IPv4Protocol)
        return usage(QStringLiteral("listen needs the terminal's IPv4 address; %1 has none")
                         .arg(c.session.host()));
    WatchServer server;
    // Lines about messages that may have been lost are shown without --verbose too.
    QString unshown; // the last line not shown, which says why listening failed
    QObject::connect(
        &server, &WatchServer::textLine, &server, [&](const QString& line, bool trouble) {
            if (trouble || c.session.verbose())
                message(line);
            else
                unshown = line;
        });
    QObject::connect(&server, &WatchServer::received, &server,
        [](const QHostAddress& peer, quint16 peerPort, const QByteArray& bytes) {
            printLine(deliveryLine(peer, peerPort, bytes));
            std::fflush(stdout);
        });
    server.setExpectedPeer(terminal);
    // A port that is taken is like a file that cannot be written: the
    // command line names something this machine cannot use.
    if (!server.startListen(quint16(port))) {
        if (!unshown.isEmpty())
            message(unshown);
        return usage(QStringLiteral("cannot listen on port %1; nothing was sent.").arg(port));
    }
    quint8 address[4] = {};
    if (!server.getLocalAddr(address, terminal.toString())) {
        message(QStringLiteral("manovactl: no local IPv4 address shares the terminal's network %1")
                    .arg(terminal.toString()));
        return NoLink;
    }
    CmdClient* client = c.session.link();
    if (!client)
        return NoLink;
    message(
        QStringLiteral("manovactl: listening on port %1; Ctrl+C ends").arg(server.serverPort()));
    if (!client->setDebugAddr(address, server.serverPort()))
        return c.session.fail();

    // SIGINT and SIGTERM end the loop, so output is flushed and the sockets
    // close as at any other end: listening's normal end, exit 0.
    const Interrupt interrupt([] { QCoreApplication::quit(); });
    if (!interrupt.isActive()) {
        message(QStringLiteral("manovactl: cannot wait for SIGINT and SIGTERM"));
        return Refused;
    }
    QCoreApplication::exec();
    server.stopListen();
    return Done;
}

// ---- the table -----------------------------------------------------------------

QList<Command> commands()
{
    using O = QCommandLineOption;
    const auto json = jsonOption();
    const QString month = QStringLiteral("<YYYY-MM>");
    return {
        { { "info" }, {}, "Print the terminal's system information.", 0, 0, { json }, sysInfo },
        { { "users", "list" }, {}, "List the users.", 0, 0, { json }, usersList },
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
        { { "users", "remove" }, "<id>", "Remove a user.", 1, 1, {},
            [](Call& c) { return userIdCommand(c, &CmdClient::delUser); } },
        { { "users", "remove-features" }, "<id>", "Remove a user's palm features.", 1, 1, {},
            [](Call& c) { return userIdCommand(c, &CmdClient::clearUserFeat); } },
        { { "users", "clear" }, {}, "Remove every user.", 0, 0, {},
            [](Call& c) { return simple(c, [](CmdClient& l) { return l.clearUser(); }); } },
        { { "users", "diff" }, "<users.csv>",
            "Compare the users with a roster (CSV: id,name,card,department): print what users "
            "push would add, remove (--prune) and what differs (action, ID, the roster's name "
            "and card, the terminal's).",
            1, 1, rosterOptions(),
            [](Call& c) { return usersRoster(c.options, c.args, c.session, false); } },
        { { "users", "push" }, "<users.csv>",
            "Add the roster's users that the terminal lacks (and with --prune remove those the "
            "roster lacks); a user whose name or card differ is reported, not replaced, since "
            "that would remove their palms.",
            1, 1, rosterOptions(),
            [](Call& c) { return usersRoster(c.options, c.args, c.session, true); } },
        { { "mode", "get" }, {}, "Print the work mode.", 0, 0, {}, modeGet },
        { { "mode", "set" }, "<mode>", QStringLiteral("Set the work mode: %1.").arg(modeNames()), 1,
            1, {}, modeSet },
        { { "enroll" }, "<id>", "Start enrolling a user's palm on the terminal.", 1, 1, {},
            enroll },
        { { "import-features" }, "<id> <file>", "Send a 10240-byte feature file for a user.", 2, 2,
            {}, importFeatures },
        { { "records", "months" }, {}, "List the terminal's record files.", 0, 0, { json },
            recordsMonths },
        { { "records", "export" }, month,
            "Export a month's records: the window's lines, CSV (RFC 4180, UTF-8, a header row) "
            "or JSON lines. Progress on standard error when it is a terminal.",
            1, 1,
            { O("format", "lines (default), csv or jsonl.", "format", "lines"),
                outputOption("the records") },
            recordsExport },
        { { "records", "delete" }, month,
            "Delete a month's records; with --if-synced only when the records store holds them "
            "all.",
            1, 1, deleteOptions(),
            [](Call& c) {
                return recordsDeleteMonth(
                    c.options, c.args.value(0), c.session, [&c] { return recordsDelete(c); });
            } },
        { { "records", "sync" }, {},
            "Store the records of every month the terminal lists (or of --month) in the records "
            "store, each once; a line per month with new records on standard error.",
            0, 0, syncOptions(), [](Call& c) { return recordsSync(c.options, c.session); } },
        { { "records", "query" }, {},
            "Print stored records (no terminal needed) in terminal, month, generation and index "
            "order, as lines, CSV or JSON lines.",
            0, 0, queryOptions(), [](Call& c) { return recordsQuery(c.options); } },
        { { "records", "clear" }, {}, "Delete every record.", 0, 0, {},
            [](Call& c) { return simple(c, [](CmdClient& l) { return l.clearRecord(); }); } },
        { { "qr", "list" }, {}, "List the accepted QR codes.", 0, 0, { json }, qrList },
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
        { { "qr", "clear" }, {}, "Remove every QR code.", 0, 0, {},
            [](Call& c) { return simple(c, [](CmdClient& l) { return l.clearQrCode(); }); } },
        { { "config", "get" }, "<output|vendor>",
            "Print or save a configuration document exactly as the terminal sends it.", 1, 1,
            { outputOption("the document") }, configGet },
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
            { outputOption("the image"), O("format", "png or raw.", "format") }, capture },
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
            remoteFetch },
        { { "reboot" }, {}, "Reboot the terminal.", 0, 0, {},
            [](Call& c) { return simple(c, [](CmdClient& l) { return l.reboot(); }); } },
        { { "site", "health" }, {},
            "Check the terminal: answers (yes/no), reply time in ms, serial number, version, "
            "clock drift in s, users, user capacity, records, record capacity, records a day "
            "(last 30 days), days until full, flags (clock, records). Exit 1 when flagged.",
            0, 0, healthOptions(), [](Call& c) { return siteHealth(c.options, c.session); } },
        { { "listen" }, {},
            "Tell the terminal this machine's address and port, then print each message it "
            "pushes as one JSON line (time, peer, text) until interrupted.",
            0, 0,
            { O("port",
                QStringLiteral("Port to listen on (default %1; 0 picks a free one).")
                    .arg(kDefaultListenPort),
                "port") },
            listen },
    };
}

QString commandList(const QList<Command>& table)
{
    QString out = QStringLiteral("Commands:\n");
    for (const Command& cmd : table) {
        const QString name
            = (cmd.words.join(QLatin1Char(' ')) + QLatin1Char(' ') + cmd.syntax).trimmed();
        out += QStringLiteral("  %1\n      %2\n").arg(name, cmd.summary);
    }
    return out;
}

void printOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// The command that a command line names, parsed.
struct Parsed
{
    const Command* command = nullptr;
    QString name; // its words
    QCommandLineParser options;
    QStringList args; // the positional arguments after its words
};

// What parseCommand returns when the command is to be run.
constexpr int kGoOn = -1;

// Finds and parses the command that `rest` (the words after the global
// options) names: kGoOn with `p` filled, or the exit code after its help or
// a usage line.
int parseCommand(const QList<Command>& table, const QStringList& rest, Parsed& p)
{
    // The longest run of words that names a command.
    const Command*& found = p.command;
    for (const Command& cmd : table) {
        if (rest.size() >= cmd.words.size() && rest.mid(0, cmd.words.size()) == cmd.words
            && (!found || cmd.words.size() > found->words.size()))
            found = &cmd;
    }
    if (!found) {
        // A family named without its command: say which ones it has.
        QStringList known;
        for (const Command& cmd : table) {
            if (cmd.words.size() > 1 && cmd.words.first() == rest.first())
                known << cmd.words.mid(1).join(QLatin1Char(' '));
        }
        if (!known.isEmpty() && rest.size() == 1)
            return usage(QStringLiteral("%1 needs one of: %2")
                             .arg(rest.first(), known.join(QLatin1String(", "))));
        return usage(QStringLiteral("unknown command \"%1\"; manovactl --help lists them")
                         .arg(rest.mid(0, 2).join(QLatin1Char(' '))));
    }

    p.name = found->words.join(QLatin1Char(' '));
    const QString& name = p.name;
    QCommandLineParser& sub = p.options;
    sub.setApplicationDescription(
        QStringLiteral("%1\n--host <address> and --port <port> come before the command: "
                       "manovactl --host %2 %3 ...\n%4")
            .arg(found->summary, QLatin1String(kDefaultHost), name, QLatin1String(kHelpExit)));
    const QCommandLineOption subHelp = sub.addHelpOption();
    sub.addOptions(found->options);
    sub.addPositionalArgument(
        name, QStringLiteral("The command."), (name + QLatin1Char(' ') + found->syntax).trimmed());
    // A negative number ("correction set -7") is an argument, not an option:
    // no option of the tool is a digit.
    static const QRegularExpression negative(QStringLiteral("^-\\d+$"));
    // A token after an option is left alone: it may be that option's value.
    QStringList words = rest;
    for (int i = 1; i < words.size(); ++i) {
        if (negative.match(words[i]).hasMatch() && !words[i - 1].startsWith(QLatin1Char('-')))
            words[i].prepend(kNegativeMark);
    }
    if (!sub.parse(QStringList { QCoreApplication::applicationName() } + words))
        return usage(QStringLiteral("%1: %2").arg(name, sub.errorText()));
    if (sub.isSet(subHelp)) {
        printOut(sub.helpText());
        return Done;
    }
    QStringList& args = p.args;
    args = sub.positionalArguments().mid(found->words.size());
    for (QString& a : args) {
        if (a.startsWith(kNegativeMark))
            a.remove(0, 1);
    }
    if (args.size() < found->minArgs || args.size() > found->maxArgs)
        return usage(
            QStringLiteral("%1 takes %2; see manovactl %1 --help")
                .arg(name,
                    found->syntax.isEmpty() ? QStringLiteral("no arguments") : found->syntax));
    return kGoOn;
}

int runParsed(Parsed& p, Session& session)
{
    session.setCommand(p.name);
    Call call { p.options, p.args, session };
    return p.command->body(call);
}

} // namespace

int run(const QStringList& arguments)
{
    const QList<Command> table = commands();
    QCommandLineParser global;
    global.setApplicationDescription(QStringLiteral(
        "Speaks to palm terminals from scripts: every operation of the Manova window, on one "
        "terminal (--host) or on every terminal of a site file at once (--site).\n%1")
                                         .arg(QLatin1String(kHelpExit)));
    const QCommandLineOption help = global.addHelpOption();
    global.addVersionOption();
    const QCommandLineOption hostOption(QStringLiteral("host"),
        QStringLiteral("The terminal's address (default %1).").arg(QLatin1String(kDefaultHost)),
        QStringLiteral("address"), QLatin1String(kDefaultHost));
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("The terminal's command port (default %1).").arg(kDefaultPort),
        QStringLiteral("port"), QString::number(kDefaultPort));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
        QStringLiteral("Show every line of the link and the listening server on standard error."));
    global.addOptions({ hostOption, portOption, verboseOption });
    global.addOptions(siteOptions());
    global.addPositionalArgument(QStringLiteral("command"),
        QStringLiteral("The command; see below."), QStringLiteral("<command> [<args>]"));
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);

    const QStringList all = QStringList { QCoreApplication::applicationName() } + arguments;
    if (!global.parse(all))
        return usage(global.errorText());
    if (global.isSet(QStringLiteral("version"))) {
        printOut(QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return Done;
    }
    const QStringList rest = global.positionalArguments();
    if (global.isSet(help) || rest.isEmpty()) {
        printOut(global.helpText() + QLatin1Char('\n') + commandList(table));
        return rest.isEmpty() && !global.isSet(help) ? Usage : Done;
    }

    Parsed parsed;
    if (const int e = parseCommand(table, rest, parsed); e != kGoOn)
        return e;
    if (global.isSet(QStringLiteral("site"))) {
        const SiteCall call { global, global.isSet(hostOption) || global.isSet(portOption),
            global.isSet(verboseOption), parsed.name, parsed.options, parsed.args, rest,
            [&table](const QStringList& commandLine, Session& session) {
                Parsed p;
                const int e = parseCommand(table, commandLine, p);
                return e != kGoOn ? e : runParsed(p, session);
            } };
        const int code = runSite(call);
        std::fflush(stdout);
        return code;
    }
    if (const QString alone = siteOnlyOption(global); !alone.isEmpty())
        return usage(QStringLiteral("--%1 goes with --site").arg(alone));
    qint64 port = 0;
    if (!numberArg(global.value(portOption), "port", 1, 65535, &port))
        return Usage;
    Session session(global.value(hostOption), quint16(port), global.isSet(verboseOption));
    const int code = runParsed(parsed, session);
    std::fflush(stdout);
    return code;
}

} // namespace ctl
