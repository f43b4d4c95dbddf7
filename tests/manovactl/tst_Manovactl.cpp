// manovactl as a script runs it: the program against the simulator process,
// its standard output, standard error and exit code.
//
// One program past 600 lines on purpose: every case runs against one fixture
// that initTestCase prepares once (the simulator with 3005 records a month,
// the two configuration documents it sends, a FIFO, a folder in a file's
// place and a taken port); split in two, each program would prepare it again.

#include "FakeTerminal.h"
#include "ProgramRun.h"
#include "RecordPages.h"
#include "SimProcess.h"
#include "listen/WatchServer.h"
#include "tools/manovactl/Commands.h"
#include "tools/manovactl/RecordText.h"
#include "wire/Wire.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

namespace {

const QString kSim = QStringLiteral(MANOVA_SIM_PATH);
const QString kCtl = QStringLiteral(MANOVACTL_PATH);

using Run = ProgramRun;

// Runs manovactl; with `shell`, through sh -c "<shell>; exec manovactl ..."
// (a limit for the run). Events are processed meanwhile, so that a terminal in
// this process answers.
Run runCtl(quint16 port, const QStringList& args, const QString& shell = QString())
{
    QProcess p;
    const QStringList ctlArgs
        = QStringList { "--host", "127.0.0.1", "--port", QString::number(port) } + args;
    if (shell.isEmpty())
        return runProgram(p, kCtl, ctlArgs);
    return runProgram(
        p, "/bin/sh", QStringList { "-c", shell + "; exec \"$0\" \"$@\"", kCtl } + ctlArgs);
}

// Runs manovactl under a pseudo-terminal: standard error's lines are in `out`.
Run runCtlOnTerminal(quint16 port, const QStringList& args)
{
    QProcess p;
    const QStringList command = underTerminal(
        kCtl, QStringList { "--host", "127.0.0.1", "--port", QString::number(port) } + args);
    return runProgram(p, command.first(), command.mid(1));
}

QString lastMonth()
{
    return QDate::currentDate().addMonths(-1).toString(QStringLiteral("yyyy-MM"));
}

// A record with the given kind and texts at their offsets.
QByteArray record(quint8 kind, const QList<QByteArray>& texts)
{
    QByteArray r(wire::kRecordSize, '\0');
    r[wire::kRecordKindOffset] = char(kind);
    const int offsets[] = { wire::kRecordText1Offset, wire::kRecordText2Offset,
        wire::kRecordText3Offset, wire::kRecordText4Offset };
    for (int i = 0; i < 4; ++i)
        std::memcpy(r.data() + offsets[i], texts[i].constData(), size_t(texts[i].size()));
    return r;
}

} // namespace

class tst_Manovactl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void families_data();
    void families();
    void csvQuoting_data();
    void csvQuoting();
    void usageErrorSendsNothing_data();
    void usageErrorSendsNothing();
    void noTerminal_data();
    void noTerminal();
    void helpKeepsWordsWhole();
    void manAndCompletionFollowTheTable();
    void debugLinesOnlyWhenAsked_data();
    void debugLinesOnlyWhenAsked();
    void listenPrintsPushedMessage();
    void listenTellsRebootedTerminalAgain();
    void writesWholeFiles_data();
    void writesWholeFiles();
    void clockYears_data();
    void clockYears();
    void clockLocalTime_data();
    void clockLocalTime();
    void infoJsonIsJson_data();
    void infoJsonIsJson();
    void trickleEndsTheWait_data();
    void trickleEndsTheWait();
    void lateReplyExportIsWhole();
    void cLocaleIsUtf8();
    void listenShowsEveryText_data();
    void listenShowsEveryText();
    void usersListIsWhole_data();
    void usersListIsWhole();
    void silentTerminalSaysWhatFailed_data();
    void silentTerminalSaysWhatFailed();
    void configSetChecksKind_data();
    void configSetChecksKind();
    void exportInterrupted_data();
    void exportInterrupted();
    void readableOnATerminal_data();
    void readableOnATerminal();

private:
    SimProcess m_sim { kSim };
    SimProcess m_crowded { kSim }; // a user list of 2.1 MB, started by its test
    QTemporaryDir m_dir;
    // Holds a port, so that listen finds it taken.
    QTcpServer m_taken;
};

void tst_Manovactl::initTestCase()
{
    QVERIFY2(m_sim.start({ "--records-per-month", "3005", "--enroll-ms", "100" }),
        qPrintable(m_sim.errorString()));
    QVERIFY(m_dir.isValid());
    QFile list(m_dir.filePath("list.cfg"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[1, 2]");
    QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath("pipe")).constData(), 0600) == 0);
    // The two configuration documents as the simulator sends them.
    for (const char* kind : { "output", "vendor" }) {
        const Run r = runCtl(m_sim.port(),
            { "config", "get", kind, "-o", m_dir.filePath(QStringLiteral("%1.cfg").arg(kind)) });
        QVERIFY2(r.code == 0, r.err);
    }
    // remote_img1.raw as a folder: remote-enroll fetch cannot write it.
    QVERIFY(QDir(m_dir.path()).mkpath("fetch/remote_img1.raw"));
    QVERIFY(m_taken.listen(QHostAddress::AnyIPv4));
}

void tst_Manovactl::families_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // a pattern standard output must match
    QTest::addColumn<QString>("err"); // a pattern standard error must match

    const QString none = QStringLiteral("^$");
    const QString csv = m_dir.filePath("month.csv");
    QTest::newRow("help") << QStringList { "--help" } << 0 << "Exit codes: 0 done.*users list"
                          << none;
    QTest::newRow("subcommand help")
        << QStringList { "records", "export", "--help" } << 0 << "--format.*-o" << none;
    // A listing: the document's member names and their values, tab-separated.
    QTest::newRow("info")
        << QStringList { "info" } << 0
        << "^dev_name\\tRN540[^\\n]*\\ndev_serial\\t[^\\n]+\\n.*\\nmax_user_num\\t\\d+\\n"
        << none;
    QTest::newRow("users list json") << QStringList { "users", "list", "--json" } << 0
                                     << "^\\[\\{.*\"user_name\":\"陈伟\"" << none;
    QTest::newRow("users add") << QStringList { "users", "add", "--id", "77", "--name", "Zoë" } << 0
                               << "^77\n$" << none;
    QTest::newRow("users remove missing")
        << QStringList { "users", "remove", "999" } << 1 << none << "User doesn't exist.";
    QTest::newRow("mode set") << QStringList { "mode", "set", "local-recognition" } << 0 << none
                              << none;
    QTest::newRow("mode get") << QStringList { "mode", "get" } << 0 << "^local-recognition\n$"
                              << none;
    QTest::newRow("records months")
        << QStringList { "records", "months" } << 0 << "record_\\d{4}_\\d{2}" << none;
    QTest::newRow("records export lines") << QStringList { "records", "export", lastMonth() } << 0
                                          << "^Index0: \\(.*\nIndex3004: [^\n]*\n$" << none;
    QTest::newRow("records export csv to file")
        << QStringList { "records", "export", lastMonth(), "--format", "csv", "-o", csv } << 0
        << none << none;
    QTest::newRow("records export of an empty month")
        << QStringList { "records", "export", "2000-01", "--format", "csv" } << 0
        << "^month,index,kind,text1,text2,text3,text4\\r\\n$"
        << "^manovactl: the terminal holds no records for 2000-01\\.\\n$";
    QTest::newRow("records export to a device")
        << QStringList { "records", "export", lastMonth(), "-o", "/dev/null" } << 0 << none << none;
    QTest::newRow("records export jsonl")
        << QStringList { "records", "export", lastMonth(), "--format", "jsonl" } << 0
        << "^\\{\"index\":0,\"kind\":\"(Palm|Card)\",\"month\":\"" + lastMonth() << none;
    QTest::newRow("qr add") << QStringList { "qr", "add", "--note", "gate", "--data", "a,\"b\"" }
                            << 0 << none << none;
    QTest::newRow("qr list") << QStringList { "qr", "list" } << 0 << "(^|\n)gate\t[^\n]*\ta,\"b\"\n"
                             << none;
    QTest::newRow("config get") << QStringList { "config", "get", "output" } << 0 << "^\\{" << none;
    QTest::newRow("clock set now") << QStringList { "clock", "set", "--now" } << 0 << none << none;
    QTest::newRow("clock get") << QStringList { "clock", "get" } << 0
                               << "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n$" << none;
    QTest::newRow("correction set")
        << QStringList { "distance", "correction", "set", "-7" } << 0 << none << none;
    QTest::newRow("correction get")
        << QStringList { "distance", "correction", "get" } << 0 << "^-7\n$" << none;
    QTest::newRow("distance get") << QStringList { "distance", "get" } << 0 << "^\\d+\n$" << none;
    QTest::newRow("capture raw") << QStringList { "capture", "joint", "-o",
        m_dir.filePath("joint.raw") }
                                 << 0 << none << none;
}

void tst_Manovactl::families()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = runCtl(m_sim.port(), args);
    QCOMPARE(r.code, code);
    const auto dotAll = QRegularExpression::DotMatchesEverythingOption;
    QVERIFY2(QRegularExpression(out, dotAll).match(QString::fromUtf8(r.out)).hasMatch(),
        r.out.left(400));
    QVERIFY2(QRegularExpression(err, dotAll).match(QString::fromUtf8(r.err)).hasMatch(),
        r.err.left(400));

    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag == QLatin1String("records export csv to file")) {
        QFile f(m_dir.filePath("month.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = f.readAll().split('\n');
        QCOMPARE(rows.size(), 1 + 3005 + 1); // header, records, the empty rest after the last CRLF
        QCOMPARE(rows[0], QByteArray("month,index,kind,text1,text2,text3,text4\r"));
        QVERIFY(rows[1].startsWith((lastMonth() + ",0,").toUtf8()));
    } else if (tag == QLatin1String("capture raw")) {
        QCOMPARE(QFileInfo(m_dir.filePath("joint.raw")).size(), qint64(wire::kMixBytes));
    }
}

void tst_Manovactl::csvQuoting_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<QByteArray>("row");

    QTest::newRow("plain") << QByteArray("\x00", 1)
                           << QList<QByteArray> { "7", "12-01", "Ann", "ok" }
                           << QByteArray("2026-12,5,Palm,7,12-01,Ann,ok\r\n");
    QTest::newRow("comma and quotes")
        << QByteArray("\x01") << QList<QByteArray> { "a,b", "say \"hi\"", "\"", "x" }
        << QByteArray("2026-12,5,Card,\"a,b\",\"say \"\"hi\"\"\",\"\"\"\",x\r\n");
    QTest::newRow("chinese and line break")
        << QByteArray("\x09") << QList<QByteArray> { "陈伟", "门,一", "line\nbreak", "" }
        << QByteArray("2026-12,5,,陈伟,\"门,一\",\"line\nbreak\",\r\n");
}

void tst_Manovactl::csvQuoting()
{
    QFETCH(QByteArray, kind);
    QFETCH(QList<QByteArray>, texts);
    QFETCH(QByteArray, row);
    const QByteArray r = record(quint8(kind[0]), texts);
    QCOMPARE(ctl::recordtext::csvRow(r.constData(), 5, "2026-12"), row);
}

void tst_Manovactl::usageErrorSendsNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    QTest::newRow("unknown command") << QStringList { "users", "frob" } << "unknown command";
    QTest::newRow("family without command") << QStringList { "qr" } << "qr needs one of: list";
    QTest::newRow("bad month") << QStringList { "records", "export", "2026-13" } << "bad month";
    QTest::newRow("bad number") << QStringList { "users", "remove", "12x" } << "bad user ID";
    QTest::newRow("missing file") << QStringList { "config", "set", "vendor", "/nonexistent/v.cfg" }
                                  << "cannot read";
    QTest::newRow("not a JSON object") << QStringList { "config", "set", "output",
        m_dir.filePath("list.cfg") } << "not a JSON object";
    QTest::newRow("unknown option") << QStringList { "users", "list", "--csv" } << "csv";
    // A pipe would block the reader until something writes to it.
    const QString notRegular
        = "is not a regular file (a folder, a device or a pipe); nothing was sent.";
    QTest::newRow("configuration from a pipe")
        << QStringList { "config", "set", "output", m_dir.filePath("pipe") } << notRegular;
    QTest::newRow("features from a pipe")
        << QStringList { "import-features", "5", m_dir.filePath("pipe") } << notRegular;
    QTest::newRow("features from a device")
        << QStringList { "import-features", "5", "/dev/zero" } << notRegular;
    QTest::newRow("configuration from a folder")
        << QStringList { "config", "set", "vendor", m_dir.path() } << notRegular;

    // Modes that carry a user ID, and one the terminal only reports.
    QTest::newRow("mode set enroll")
        << QStringList { "mode", "set", "enroll" } << "manovactl enroll ID does it";
    QTest::newRow("mode set remote-enroll") << QStringList { "mode", "set", "remote-enroll" }
                                            << "manovactl remote-enroll start does it";
    QTest::newRow("mode set remote-recognition")
        << QStringList { "mode", "set", "remote-recognition" }
        << "only reports the mode \"remote-recognition\"; mode set takes empty or "
           "local-recognition";

    // The add-user dialog's checks and lines.
    QTest::newRow("user without a name")
        << QStringList { "users", "add", "--id", "78" } << "manovactl: Username can't be empty.";
    QTest::newRow("user with an empty name")
        << QStringList { "users", "add", "--name", "" } << "Username can't be empty.";
    QTest::newRow("user name too long") << QStringList { "users", "add", "--name",
        QString(11, QChar(0x9648)) } << "The username is too long.";
    QTest::newRow("user name with a line break")
        << QStringList { "users", "add", "--name", "Ann\nLee" }
        << "The username may not hold a control character such as a line break or an escape.";
    QTest::newRow("department with an escape") << QStringList { "users", "add", "--name", "Ann",
        "--department", "\x1b[2JSales" } << "The department name may not hold a control character";
    QTest::newRow("department too long")
        << QStringList { "users", "add", "--name", "Ann", "--department", QString(33, 'd') }
        << "The department name is too long.";

    // Targets that cannot be written, known before anything is sent.
    QTest::newRow("export into a missing folder")
        << QStringList { "records", "export", "2026-01", "-o", "/nonexistent/x.csv" }
        << "cannot write /nonexistent/x.csv: No such file or directory; nothing was sent.";
    // The system walks "missing/..": a missing folder on the way is no folder.
    QTest::newRow("export through a missing folder")
        << QStringList { "records", "export", "2026-01", "-o", m_dir.filePath("missing/../x.csv") }
        << m_dir.filePath("missing/../x.csv") + ": No such file or directory; nothing was sent.";
    QTest::newRow("document into a missing folder")
        << QStringList { "config", "get", "vendor", "-o", "/nonexistent/v.cfg" }
        << "cannot write /nonexistent/v.cfg: No such file or directory";
    QTest::newRow("document below a file") << QStringList { "config", "get", "vendor", "-o",
        m_dir.filePath("list.cfg/v.cfg") } << "Not a directory";
    QTest::newRow("capture onto a folder")
        << QStringList { "capture", "vein", "-o", m_dir.path() } << "it is a folder";
    QTest::newRow("remote enrollment onto a folder") << QStringList { "remote-enroll", "fetch",
        "--dir", m_dir.filePath("fetch") } << "remote_img1.raw: it is a folder";
    QTest::newRow("listening port taken") << QStringList { "listen", "--port", "%taken" }
                                          << "cannot listen on port %taken; nothing was sent.";
}

void tst_Manovactl::usageErrorSendsNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const QString taken = QString::number(m_taken.serverPort());
    args.replaceInStrings("%taken", taken);
    err.replace("%taken", taken);
    QTcpServer terminal;
    QVERIFY(terminal.listen(QHostAddress::LocalHost));
    const Run r = runCtl(terminal.serverPort(), args);
    QCOMPARE(r.code, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(err.toUtf8()), r.err);
    QVERIFY(!terminal.waitForNewConnection(50));
}

void tst_Manovactl::noTerminal_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("silentPeer");
    QTest::addColumn<QString>("reason"); // a pattern standard error must match
    QTest::newRow("nothing listens")
        << "127.0.0.1" << false
        << "cannot connect to 127\\.0\\.0\\.1:\\d+: the connection was "
           "refused\n";
    QTest::newRow("a peer that never answers") << "127.0.0.1" << true << ".";
    // Never resolves (RFC 6761), without asking a name server beyond this machine's resolver.
    QTest::newRow("a name that does not resolve")
        << "nosuchhost.invalid" << false
        << "cannot connect to nosuchhost\\.invalid:\\d+: the host name nosuchhost\\.invalid does "
           "not resolve \\([^)]+\\)\n";
}

void tst_Manovactl::noTerminal()
{
    QFETCH(QString, host);
    QFETCH(bool, silentPeer);
    QFETCH(QString, reason);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    if (!silentPeer)
        server.close();
    QProcess p;
    const Run r
        = runProgram(p, kCtl, { "--host", host, "--port", QString::number(port), "users", "list" });
    QCOMPARE(r.code, 3);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(QRegularExpression(reason).match(QString::fromUtf8(r.err)).hasMatch(), r.err);
    QVERIFY2(!silentPeer || !r.err.contains("refused"), r.err);
    QVERIFY2(r.ms < 5000, qPrintable(QString::number(r.ms))); // the connect time-out
}

// Every help page of the table, and the list of them: no line wider than the
// width, a command's words on one line, every word of its text whole.
void tst_Manovactl::helpKeepsWordsWhole()
{
    const QList<ctl::help::Entry> table = ctl::commandTable();
    QVERIFY(table.size() > 30);
    auto words = [](const QString& text) {
        return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    };
    auto check = [&](const QByteArray& out, const QStringList& names, const QStringList& texts) {
        const QString page = QString::fromUtf8(out);
        const QStringList lines = page.split(QLatin1Char('\n'));
        for (const QString& l : lines)
            QVERIFY2(l.size() <= ctl::help::kWidth, qPrintable(l));
        for (const QString& name : names) {
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString& l) {
                             return (QLatin1Char(' ') + l + QLatin1Char(' '))
                                 .contains(QLatin1Char(' ') + name + QLatin1Char(' '));
                         }),
                qPrintable(name + QLatin1String(" is not on one line of\n") + page));
        }
        QStringList shown = words(page);
        for (const QString& w : words(page)) {
            if (w.endsWith(QLatin1Char(','))) // "-o, --output"
                shown << w.chopped(1);
        }
        for (const QString& text : texts) {
            for (const QString& w : words(text))
                QVERIFY2(shown.contains(w), qPrintable(w + QLatin1String(" is split in\n") + page));
        }
    };
    QStringList names, summaries;
    for (const ctl::help::Entry& e : table) {
        names << e.name;
        summaries << e.summary;
        QStringList texts { e.summary, e.syntax };
        for (const QCommandLineOption& o : e.options) {
            texts << o.description();
            for (const QString& n : o.names())
                texts << (n.size() == 1 ? "-" : "--") + n;
        }
        QProcess p;
        const Run r = runProgram(p, kCtl, words(e.name) << "--help");
        QCOMPARE(r.code, 0);
        check(r.out, { e.name }, texts);
        if (QTest::currentTestFailed())
            return;
    }
    QProcess p;
    const Run r = runProgram(p, kCtl, { "--help" });
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("manovactl COMMAND --help"), r.out);
    check(r.out, names, summaries);
}

// The manual page names every command of the table with its options, and the
// completion offers the words that may come next.
void tst_Manovactl::manAndCompletionFollowTheTable()
{
    QProcess man;
    const Run page = runProgram(man, kCtl, { "--man" });
    QCOMPARE(page.code, 0);
    QVERIFY(page.out.startsWith(".\\\""));
    for (const ctl::help::Entry& e : ctl::commandTable()) {
        const QByteArray name = e.name.toUtf8().replace("-", "\\-");
        QVERIFY2(page.out.contains(".TP\n\\fB" + name + "\\fR"), name);
        for (const QCommandLineOption& o : e.options)
            QVERIFY2(
                page.out.contains("\\fB\\-\\-" + o.names().last().toUtf8().replace("-", "\\-")),
                qPrintable(o.names().last()));
    }
    QProcess script;
    const Run bash = runProgram(script, kCtl, { "--bash-completion" });
    QCOMPARE(bash.code, 0);
    QFile roster(m_dir.filePath("my roster.csv"));
    QVERIFY(roster.open(QIODevice::WriteOnly));
    roster.close();
    const QString file = m_dir.filePath("manovactl.bash");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bash.out);
    f.close();
    // What each line (the word being completed last) completes to, one word a line.
    const QList<QPair<QString, QString>> cases {
        { "manovactl records de", "delete" },
        { "manovactl --host 10.0.0.5 distance correction ''", "get\nset" },
        { "manovactl --site site.ini users push roster.csv --pr", "--prune" },
        { "manovactl records export 2026-12 --for", "--format" },
        { "manovactl config get v", "vendor" },
        // A file name with a space in it stays one word.
        { "manovactl users push " + m_dir.filePath("my"), m_dir.filePath("my roster.csv") },
    };
    for (const auto& c : cases) {
        QProcess sh;
        const Run r = runProgram(sh, "bash",
            { "-c",
                QStringLiteral(
                    "source \"$0\"; COMP_WORDS=(%1); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); "
                    "_manovactl; printf '%s\\n' \"${COMPREPLY[@]}\"")
                    .arg(c.first),
                file });
        QCOMPARE(r.code, 0);
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), c.second);
    }
}

void tst_Manovactl::debugLinesOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES, none when empty
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("shown");
    QTest::newRow("by default") << "" << QStringList {} << false;
    QTest::newRow("QT_LOGGING_RULES") << "manova.link.debug=true" << QStringList {} << true;
    QTest::newRow("--verbose") << "" << QStringList { "--verbose" } << true;
    QTest::newRow("QT_LOGGING_RULES over --verbose")
        << "manova.*.debug=false" << QStringList { "--verbose" } << false;
}

void tst_Manovactl::debugLinesOnlyWhenAsked()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, options);
    QFETCH(bool, shown);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!rules.isEmpty())
        env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    p.setProcessEnvironment(env);
    const Run r = runProgram(p, kCtl,
        options
            + QStringList {
                "--host", "127.0.0.1", "--port", QString::number(m_sim.port()), "mode", "get" });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err.contains("SDK: "), shown);
}

void tst_Manovactl::listenPrintsPushedMessage()
{
    QProcess p;
    p.start(kCtl,
        { "--host", "127.0.0.1", "--port", QString::number(m_sim.port()), "listen", "--port",
            "0" });
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains('\n'), 10000);
    const QByteArray line = out.left(out.indexOf('\n'));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\{\"time\":\"[^\"]+\",\"peer\":\"127\\.0\\.0\\.1:"
                                               "\\d+\",\"text\":\".*event.*\"\\}$"))
                 .match(QString::fromUtf8(line))
                 .hasMatch(),
        line);
    p.terminate(); // SIGTERM ends it cleanly
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

// A terminal that connects again after a reboot is told again; the
// connection that a telling makes is no such news.
void tst_Manovactl::listenTellsRebootedTerminalAgain()
{
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--keep-push-address" }), qPrintable(sim.errorString()));
    RunningProgram p;
    QVERIFY(p.start(kCtl,
        { "--host", "127.0.0.1", "--port", QString::number(sim.port()), "listen", "--port", "0" }));
    QTRY_VERIFY_WITH_TIMEOUT(p.read().out.contains("online"), 10000);
    QCOMPARE(runCtl(sim.port(), { "reboot" }).code, 0);
    QTRY_VERIFY_WITH_TIMEOUT(p.said("manovactl: told the terminal again"), 30000);
    QCOMPARE(p.err.count("connected again"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(p.read().out.count("online") >= 3, 10000); // after the telling
    p.process.terminate();
    QVERIFY(p.process.waitForFinished(5000));
    QCOMPARE(p.process.exitCode(), 0);
}

void tst_Manovactl::writesWholeFiles_data()
{
    QTest::addColumn<QStringList>("args"); // "%1": a fresh folder
    QTest::addColumn<QString>("shell"); // a limit for the run
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err"); // what standard error holds; "%1" as above
    QTest::addColumn<QString>("earlier"); // a file in the folder that must survive

    const QString full = "cannot write /dev/full: No space left on device";
    QTest::newRow("raw to a full disk")
        << QStringList { "capture", "joint", "-o", "/dev/full", "--format", "raw" } << "" << 1
        << full << "";
    QTest::newRow("png to a full disk")
        << QStringList { "capture", "palmprint", "-o", "/dev/full" } << "" << 1 << full << "";
    QTest::newRow("document to a full disk")
        << QStringList { "config", "get", "vendor", "-o", "/dev/full" } << "" << 1 << full << "";
    QTest::newRow("png to /dev/null")
        << QStringList { "capture", "vein", "-o", "/dev/null" } << "" << 0 << ""
        << "";

    // A file size limit stands in for a full disk: the write fails part way.
    const QString limit = "trap '' XFSZ; ulimit -f 1";
    QTest::newRow("raw over an earlier file")
        << QStringList { "capture", "joint", "-o", "%1/joint.raw" } << limit << 1
        << "cannot write %1/joint.raw: File too large"
        << "joint.raw";
    QTest::newRow("png over an earlier file")
        << QStringList { "capture", "vein", "-o", "%1/vein.png" } << limit << 1
        << "cannot write %1/vein.png: File too large"
        << "vein.png";
    QTest::newRow("document over an earlier file")
        << QStringList { "config", "get", "output", "-o", "%1/output.cfg" } << limit << 1
        << "cannot write %1/output.cfg: File too large"
        << "output.cfg";
    QTest::newRow("remote enrollment over earlier files")
        << QStringList { "remote-enroll", "fetch", "--dir", "%1" } << limit << 1
        << "cannot write %1/remote_img1.raw: File too large"
        << "remote_img1.raw";
}

void tst_Manovactl::writesWholeFiles()
{
    QFETCH(QStringList, args);
    QFETCH(QString, shell);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(QString, earlier);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    args.replaceInStrings("%1", dir.path());
    const QByteArray before(600, 'e'); // more than the limit of one 512-byte block
    if (!earlier.isEmpty()) {
        QFile f(dir.filePath(earlier));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    if (args.first() == "remote-enroll") {
        QTemporaryDir scratch;
        QCOMPARE(runCtl(m_sim.port(), { "remote-enroll", "start" }).code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            runCtl(m_sim.port(), { "remote-enroll", "fetch", "--dir", scratch.path() }).code, 0,
            10000);
    }

    const Run r = runCtl(m_sim.port(), args, shell);
    QCOMPARE(r.code, code);
    if (!earlier.isEmpty()) {
        QFile f(dir.filePath(earlier));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { earlier });
    }
    QVERIFY2(r.err.contains(err.arg(dir.path()).toUtf8()), r.err);
}

void tst_Manovactl::clockYears_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QByteArray>("clock"); // the clock value sent; empty: refused
    QTest::newRow("first year") << "1970-01-01 00:00:00" << QByteArray::fromHex("000101000000");
    QTest::newRow("last year") << "2225-12-31 23:59:59" << QByteArray::fromHex("ff0c1f173b3b");
    QTest::newRow("before the first year") << "1969-12-31 23:59:59" << QByteArray();
    QTest::newRow("after the last year") << "2226-01-01 00:00:00" << QByteArray();
    QTest::newRow("far after it") << "2300-01-01" << QByteArray();
}

void tst_Manovactl::clockYears()
{
    QFETCH(QString, time);
    QFETCH(QByteArray, clock);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0));
    const Run r = runCtl(terminal.port(), { "clock", "set", time });
    if (clock.isEmpty()) {
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("the terminal's clock takes the years 1970 to 2225"), r.err);
        QCOMPARE(terminal.connectionsAccepted(), 0);
        return;
    }
    QCOMPARE(r.code, 0);
    QCOMPARE(terminal.requests().size(), 1);
    QCOMPARE(terminal.lastRequest().mid(wire::ClockFrame::kClock), clock);
}

// Times in a zone with daylight saving time (both Qt builds read them alike):
// the hour skipped in spring does not exist, the one repeated in autumn is
// sent as written, and an ISO time with an offset is sent as written too.
void tst_Manovactl::clockLocalTime_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QByteArray>("clock"); // the clock value sent; empty: refused
    QTest::newRow("the skipped hour") << "2030-03-31 02:30:00" << QByteArray();
    QTest::newRow("the repeated hour")
        << "2030-10-27 02:30:00" << QByteArray::fromHex("3c0a1b021e00");
    QTest::newRow("ISO, UTC") << "2030-01-02T03:04:05Z" << QByteArray::fromHex("3c0102030405");
    QTest::newRow("ISO, an offset")
        << "2030-01-02T03:04:05+02:00" << QByteArray::fromHex("3c0102030405");
    QTest::newRow("ISO, minutes only") << "2030-01-02T03:04" << QByteArray::fromHex("3c0102030400");
}

void tst_Manovactl::clockLocalTime()
{
    QFETCH(QString, time);
    QFETCH(QByteArray, clock);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0));
    const Run r = runCtl(terminal.port(), { "clock", "set", time }, "export TZ=Europe/Berlin");
    if (clock.isEmpty()) {
        QCOMPARE(r.code, 2);
        QCOMPARE(QString::fromUtf8(r.err),
            QString("manovactl: bad time \"%1\": \"YYYY-MM-DD hh:mm:ss\" is expected\n").arg(time));
        return;
    }
    QCOMPARE(r.code, 0);
    QCOMPARE(terminal.lastRequest().mid(wire::ClockFrame::kClock), clock);
}

void tst_Manovactl::infoJsonIsJson_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<int>("code");
    QTest::newRow("an object") << QByteArray("{\"dev_name\":\"RN540\"}") << 0;
    QTest::newRow("text") << QByteArray("Device Name: RN540") << 1;
    QTest::newRow("cut short") << QByteArray("{\"dev_name\":\"RN5") << 1;
}

void tst_Manovactl::infoJsonIsJson()
{
    QFETCH(QByteArray, doc);
    QFETCH(int, code);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0, doc));
    const Run r = runCtl(terminal.port(), { "info", "--json" });
    QCOMPARE(r.code, code);
    if (code == 0) {
        QCOMPARE(r.out, doc + '\n');
        return;
    }
    QVERIFY(r.out.isEmpty());
    // The parser's own reason follows.
    QVERIFY2(QRegularExpression("^manovactl: the system information is not JSON: .*Line 1, Column",
                 QRegularExpression::DotMatchesEverythingOption)
                 .match(QString::fromUtf8(r.err))
                 .hasMatch(),
        r.err);
}

// A terminal that sends its reply one byte at a time would hold a script
// for hours: the wait ends below the rate floor with a line (exit 3), and
// MANOVACTL_MIN_RATE sets another floor (0: none) or is refused before
// anything is sent.
void tst_Manovactl::trickleEndsTheWait_data()
{
    QTest::addColumn<QString>("rate"); // MANOVACTL_MIN_RATE, unset when null
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::newRow("one byte every 500 ms")
        << QString() << QByteArray(200, 'x') << 3
        << "The terminal's reply to getSysInfo came too slowly: ";
    QTest::newRow("no floor") << "0" << QByteArray("{}") << 0 << QString();
    QTest::newRow("not a number")
        << "fast" << QByteArray("{}") << 2
        << "manovactl: bad MANOVACTL_MIN_RATE \"fast\": a whole number from 0 to ";
}

void tst_Manovactl::trickleEndsTheWait()
{
    QFETCH(QString, rate);
    QFETCH(QByteArray, doc);
    QFETCH(int, code);
    QFETCH(QString, err);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::trickle(FakeTerminal::status(0, doc), 500));
    const Run r = runCtl(terminal.port(), { "info", "--json" },
        rate.isNull() ? QString() : "export MANOVACTL_MIN_RATE=" + rate);
    QVERIFY2(r.code == code, r.err);
    if (code == 0) {
        QCOMPARE(r.out, doc + '\n');
        return;
    }
    QVERIFY2(r.err.startsWith(err.toUtf8()), r.err);
    QCOMPARE(terminal.connectionsAccepted(), code == 2 ? 0 : 1);
}

// A script from cron runs with the C locale: names and messages are UTF-8
// all the same, in and out, and nothing more is said on standard error
// (Qt 6 switches such a locale to UTF-8, Qt 5 reads and writes UTF-8 there).
void tst_Manovactl::cLocaleIsUtf8()
{
    const QString cLocale = QStringLiteral("unset LANG LANGUAGE LC_CTYPE; export LC_ALL=C");
    Run r = runCtl(m_sim.port(),
        { "users", "add", "--id", "78", "--name", "陈伟", "--department", "销售" }, cLocale);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("78\n"));
    QCOMPARE(r.err, QByteArray());
    r = runCtl(m_sim.port(), { "users", "list" }, cLocale);
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QString("\n78\t0\t陈伟\t").toUtf8()), r.out.right(200));
    r = runCtl(m_sim.port(), { "info" }, cLocale);
    QVERIFY2(r.out.startsWith("dev_name\tRN540"), r.out.left(100));
    r = runCtl(m_sim.port(), { "serial", "set", "ÄBC" }, cLocale);
    QCOMPARE(r.code, 2);
    QCOMPARE(QString::fromUtf8(r.err),
        QString("manovactl: bad serial number \"ÄBC\": 15 ASCII letters and digits\n"));
    QVERIFY(runCtl(m_sim.port(), { "users", "remove", "78" }).code == 0);
}

// The first page's reply sends three bytes on time and the rest after the
// wait has given up: the export still writes every record of the month, and
// says on standard error that the link reconnected.
void tst_Manovactl::lateReplyExportIsWhole()
{
    FakeTerminal terminal;
    FakeTerminal::Reply late;
    late.bytes = testrec::page(0, 3000);
    late.splitAt = 3;
    late.restDelayMs = 1300;
    terminal.enqueue(late);
    terminal.enqueue(testrec::page(0, 3000));
    terminal.enqueue(testrec::page(3000, 1500));
    QTemporaryDir dir;
    const QString path = dir.filePath("good.csv");
    const Run r = runCtl(
        terminal.port(), { "records", "export", "2026-01", "--format", "csv", "-o", path });
    QVERIFY2(r.code == 0, r.err);
    QFile out(path);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll().count('\n'), 4501); // the header and every record
    QVERIFY2(r.err.contains("reconnecting, so that its late bytes cannot be read as the next "
                            "reply."),
        r.err);
    QCOMPARE(terminal.connectionsAccepted(), 2);
}

// A delivery with zero bytes in it (the terminal ends its texts with one):
// listen prints all of its text, as the listening panel shows it.
void tst_Manovactl::listenShowsEveryText_data()
{
    QTest::addColumn<QByteArray>("delivery");
    QTest::addColumn<QString>("text");
    QTest::newRow("texts ended by zeros") << QByteArray("mode changed\0user 7 recognised\0\0\0", 33)
                                          << "mode changed user 7 recognised";
    QTest::newRow("a zero first") << QByteArray("\0\0door open", 11) << "door open";
}

void tst_Manovactl::listenShowsEveryText()
{
    QFETCH(QByteArray, delivery);
    QFETCH(QString, text);
    QCOMPARE(WatchServer::dataText(delivery), text);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0)); // the listening address
    QProcess p;
    p.start(kCtl,
        { "--host", "127.0.0.1", "--port", QString::number(terminal.port()), "listen", "--port",
            "0" });
    QVERIFY(p.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(terminal.requests().size(), 1, 10000);
    const QByteArray request = terminal.lastRequest();
    const quint16 port = quint16((quint8(request[wire::DebugAddrFrame::kPort]) << 8)
        | quint8(request[wire::DebugAddrFrame::kPort + 1]));
    QTcpSocket push;
    push.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(push.waitForConnected(5000));
    push.write(delivery);
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains('\n'), 10000);
    const QJsonObject line = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
    QCOMPARE(line.value("text").toString(), text);
    p.terminate();
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
}

// More users than the window shows (20 000) in a list larger than its buffer
// (800 KB): every one is printed.
void tst_Manovactl::usersListIsWhole_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("lines") << false;
    QTest::newRow("json") << true;
}

void tst_Manovactl::usersListIsWhole()
{
    QFETCH(bool, json);
    constexpr int kUsers = 20100;
    if (!m_crowded.isRunning())
        QVERIFY2(m_crowded.start({ "--users", QString::number(kUsers), "--max-users", "30000" }),
            qPrintable(m_crowded.errorString()));
    const Run r = runCtl(m_crowded.port(),
        json ? QStringList { "users", "list", "--json" } : QStringList { "users", "list" });
    QVERIFY2(r.code == 0, r.err);
    QVERIFY2(r.err.isEmpty(), r.err.left(400));
    if (json) {
        const QJsonArray users = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(users.size(), kUsers);
        QCOMPARE(users.last().toObject().value("id").toString(), QString::number(kUsers));
    } else {
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), kUsers);
        QVERIFY2(lines.last().startsWith(QByteArray::number(kUsers) + '\t'), lines.last());
    }
}

// A terminal that takes the request and never answers: exit 3, and standard
// error says what failed, in the window's words where it has them.
void tst_Manovactl::silentTerminalSaysWhatFailed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    const QString image = m_dir.filePath("silent.png");
    QTest::newRow("mode get") << QStringList { "mode", "get" } << "Fail to get mode.";
    QTest::newRow("mode set empty")
        << QStringList { "mode", "set", "empty" } << "Instruction sending failed.";
    QTest::newRow("mode set local-recognition")
        << QStringList { "mode", "set", "local-recognition" } << "Fail to set mode.";
    QTest::newRow("clock get") << QStringList { "clock", "get" } << "Fail to get RTC.";
    QTest::newRow("clock set") << QStringList { "clock", "set", "--now" } << "RTC time set failed.";
    QTest::newRow("distance get") << QStringList { "distance", "get" }
                                  << "Image acquisition failed.";
    QTest::newRow("capture palmprint") << QStringList { "capture", "palmprint", "-o", image }
                                       << "Palmprint image acquisition failed.";
    QTest::newRow("capture vein") << QStringList { "capture", "vein", "-o", image }
                                  << "Palm vein image acquisition failed.";
    QTest::newRow("capture joint")
        << QStringList { "capture", "joint", "-o", image } << "Image acquisition failed.";
    QTest::newRow("users clear") << QStringList { "users", "clear" }
                                 << "manovactl: users clear: no whole reply from the terminal in "
                                    "time.";
}

void tst_Manovactl::silentTerminalSaysWhatFailed()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    QTcpServer silent; // the connection waits in its backlog, read by no one
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const Run r = runCtl(silent.serverPort(), args);
    QCOMPARE(r.code, 3);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(err.toUtf8()), r.err);
    QVERIFY(!QFileInfo::exists(m_dir.filePath("silent.png")));
}

// config set sends a document only to its own kind: a swapped backup is
// refused unless --force says so.
void tst_Manovactl::configSetChecksKind_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("err"); // empty: sent
    QTest::newRow("output") << "output"
                            << "output.cfg" << false << "";
    QTest::newRow("vendor") << "vendor"
                            << "vendor.cfg" << false << "";
    QTest::newRow("vendor as output")
        << "output"
        << "vendor.cfg" << false
        << "does not hold the output configuration: it has no \"data block\" block (it is the "
           "vendor configuration); --force sends it anyway";
    QTest::newRow("output as vendor") << "vendor"
                                      << "output.cfg" << false
                                      << "does not hold the vendor configuration: it has no "
                                         "\"dev info\" block (it is the output configuration)";
    QTest::newRow("vendor as output, forced") << "output"
                                              << "vendor.cfg" << true << "";
}

void tst_Manovactl::configSetChecksKind()
{
    QFETCH(QString, target);
    QFETCH(QString, file);
    QFETCH(bool, force);
    QFETCH(QString, err);
    QFile doc(m_dir.filePath(file));
    QVERIFY(doc.open(QIODevice::ReadOnly));
    const QByteArray bytes = doc.readAll();
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0));
    QStringList args { "config", "set", target, doc.fileName() };
    if (force)
        args << "--force";
    const Run r = runCtl(terminal.port(), args);
    if (!err.isEmpty()) {
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(err.toUtf8()), r.err);
        QCOMPARE(terminal.connectionsAccepted(), 0);
        return;
    }
    QVERIFY2(r.code == 0, r.err);
    QCOMPARE(terminal.requests().size(), 1);
    QCOMPARE(terminal.lastRequest().mid(wire::kMinFrame), bytes);
}

// SIGINT or SIGTERM during an export into a file: the export stops, a page
// read in progress ends within its wait's quiet time, no temporary file is
// left and the earlier export stays as it was.
void tst_Manovactl::exportInterrupted_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("pieceSize"); // bytes per millisecond of the simulator's replies
    QTest::addColumn<int>("afterMs"); // when the signal comes
    QTest::addColumn<bool>("kept"); // records read before it were kept
    // Pages of at least 0.2 s, ten of them: the signal comes after a few.
    QTest::newRow("SIGINT, pages of 0.2 s") << int(SIGINT) << 1500 << 800 << true;
    // A first page of about 3 s: the signal comes in its wait.
    QTest::newRow("SIGTERM during a 3 s page") << int(SIGTERM) << 100 << 800 << false;
}

void tst_Manovactl::exportInterrupted()
{
    QFETCH(int, signal);
    QFETCH(int, pieceSize);
    QFETCH(int, afterMs);
    QFETCH(bool, kept);
    SimProcess slow(kSim);
    QVERIFY2(
        slow.start({ "--records-per-month", "30000", "--piece-size", QString::number(pieceSize) }),
        qPrintable(slow.errorString()));
    QTemporaryDir dir;
    const QString path = dir.filePath("month.csv");
    const QByteArray earlier = "month,index,kind,text1,text2,text3,text4\r\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    QProcess p;
    p.start(kCtl,
        { "--host", "127.0.0.1", "--port", QString::number(slow.port()), "records", "export",
            lastMonth(), "--format", "csv", "-o", path });
    QVERIFY(p.waitForStarted());
    QTest::qWait(afterMs);
    QCOMPARE(p.state(), QProcess::Running);
    QElapsedTimer t;
    t.start();
    QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    QVERIFY(p.waitForFinished(10000));
    QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + signal);
    QVERIFY2(err.contains(QByteArray("the export was ended by ")
                 + (signal == SIGINT ? "SIGINT" : "SIGTERM")),
        err);
    QVERIFY2(err.contains("the earlier export " + path.toUtf8() + " is unchanged."), err);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), earlier);
    QCOMPARE(QDir(dir.path()).entryList({ "*.tmp" }, QDir::Files), QStringList());
    QCOMPARE(QFileInfo::exists(dir.filePath("month.partial.csv")), kept);
}

void tst_Manovactl::readableOnATerminal_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("onTerminal");
    QTest::addColumn<QString>("first"); // how standard output begins
    QTest::addColumn<QString>("shown"); // text that it holds, if any
    const QString header = "id\tcard_id\tuser_name\tvein_cnt\tprint_cnt\r\n";
    const QString month = QDate::currentDate().toString("yyyy-MM");
    QTest::newRow("users list, on a terminal")
        << QStringList { "users", "list" } << true << header << QString();
    QTest::newRow("users list, in a pipe")
        << QStringList { "users", "list" } << false << "1\t" << QString();
    QTest::newRow("users list --header, in a pipe")
        << QStringList { "users", "list", "--header" } << false << header.chopped(2) + "\n"
        << QString();
    QTest::newRow("users list --json, on a terminal")
        << QStringList { "users", "list", "--json" } << true << "[" << QString();
    // The export's progress groups its digits as the sync's lines do.
    QTest::newRow("records export, on a terminal")
        << QStringList { "records", "export", month, "-o", m_dir.filePath("progress.txt") } << true
        << QString() << QString("\rmanovactl: 3") + QChar(0x2009) + "000 records"; // its first page
}

void tst_Manovactl::readableOnATerminal()
{
    QFETCH(QStringList, args);
    QFETCH(bool, onTerminal);
    QFETCH(QString, first);
    QFETCH(QString, shown);
    const Run r = onTerminal ? runCtlOnTerminal(m_sim.port(), args) : runCtl(m_sim.port(), args);
    QVERIFY2(r.code == 0, r.err + r.out);
    const QString out = QString::fromUtf8(r.out);
    QVERIFY2(out.startsWith(first), qPrintable(out));
    QVERIFY2(out.contains(shown), qPrintable(out));
}

QTEST_GUILESS_MAIN(tst_Manovactl)
#include "tst_Manovactl.moc"
