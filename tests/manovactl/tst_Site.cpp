// manovactl --site against simulator processes on loopback, each terminal on
// an address of its own (127.0.0.N): commands on sites of several shapes,
// the site file's errors, file patterns, SIGINT, site health, the user
// roster, the site listener and slow links.
//
// One program past 600 lines on purpose: the cases share the site that
// initTestCase starts once (five simulators and a silent address on
// 127.0.0.2 to 127.0.0.7) and the further addresses the later cases take one
// by one; split in two, each program would start the site again, and the two
// would have to share out the loopback addresses.

#include "ProgramRun.h"
#include "SimProcess.h"
#include "link/CmdClient.h"
#include "tools/manovactl/SiteFile.h"
#include "tools/manovactl/SiteOutput.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <memory>

namespace {

const QString kSim = QStringLiteral(MANOVA_SIM_PATH);
const QString kCtl = QStringLiteral(MANOVACTL_PATH);

using Run = ProgramRun;

QString thisMonth()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
}

// The terminal names in a site command's standard output, with how many
// lines, rows or elements each has.
std::map<QString, int> terminalsIn(const QByteArray& out, const QString& form)
{
    std::map<QString, int> seen;
    if (form == QLatin1String("array")) {
        for (const QJsonValue& v : QJsonDocument::fromJson(out).array())
            ++seen[v.toObject().value("terminal").toString()];
        return seen;
    }
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (form == QLatin1String("csv") && !lines.isEmpty())
        lines.removeFirst(); // the header row
    for (const QByteArray& line : lines) {
        if (form == QLatin1String("object"))
            ++seen[QJsonDocument::fromJson(line).object().value("terminal").toString()];
        else
            ++seen[QString::fromUtf8(line.split(form == QLatin1String("csv") ? ',' : '\t')[0])];
    }
    return seen;
}

} // namespace

class tst_Site : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandsOnSites_data();
    void commandsOnSites();
    void siteFileErrors_data();
    void siteFileErrors();
    void siteFileReadsAsQSettingsDoes_data();
    void siteFileReadsAsQSettingsDoes();
    void outputOfSeveralTerminals_data();
    void outputOfSeveralTerminals();
    void filePatterns_data();
    void filePatterns();
    void interruptKeepsCompleteFiles();
    void healthFlags_data();
    void healthFlags();
    void healthCountsRecords_data();
    void healthCountsRecords();
    void healthNamesEveryTerminal_data();
    void healthNamesEveryTerminal();
    void tablesHaveHeaders_data();
    void tablesHaveHeaders();
    void rosterDiffAndPush();
    void rosterErrors_data();
    void rosterErrors();
    void rosterPushStopsWhenFull();
    void listenNamesEachTerminal();
    void listenTellsLateAndRebootedTerminals();
    void slowLinkReadsWhole();

private:
    struct Terminal
    {
        QString address;
        std::unique_ptr<SimProcess> sim; // none: nothing listens there
        quint16 port = 0;
        QString groups;
    };

    // Starts a simulator for terminal `name` on `address`.
    bool startSim(const QString& name, const QString& address, const QStringList& args,
        const QString& groups = {});
    // A site file of these terminals (`extra` appended), in the test's folder.
    QString siteFile(const QStringList& names, const QByteArray& extra = {});
    Run ctl(const QStringList& args, int timeoutMs = 60000);
    // The same under a pseudo-terminal: standard error's lines are in `out`.
    Run ctlOnTerminal(const QStringList& args);
    QString rosterFile(const QByteArray& csv);

    QTemporaryDir m_dir;
    QTcpServer m_silent; // accepts connections and never answers ("s")
    std::map<QString, Terminal> m_terminals;
    int m_files = 0;
};

bool tst_Site::startSim(
    const QString& name, const QString& address, const QStringList& args, const QString& groups)
{
    Terminal& t = m_terminals[name];
    t.address = address;
    t.groups = groups;
    t.sim = std::make_unique<SimProcess>(kSim);
    if (!t.sim->start(QStringList { "--listen", address, "--enroll-ms", "100" } + args)) {
        qWarning("%s: %s", qPrintable(name), qPrintable(t.sim->errorString()));
        return false;
    }
    t.port = t.sim->port();
    return true;
}

void tst_Site::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QTcpServer probe;
    if (!probe.listen(QHostAddress("127.0.0.2")))
        QSKIP("this machine has no loopback addresses beside 127.0.0.1");
    const QStringList small { "--record-months", "2", "--records-per-month" };
    QVERIFY(startSim("a", "127.0.0.2",
        QStringList { "--serial", "SITEA" } + small + QStringList { "1200" }, "main"));
    QVERIFY(startSim("b", "127.0.0.3",
        QStringList { "--serial", "SITEB", "--users", "4", "--seed", "2" } + small
            + QStringList { "1300" },
        "main, back"));
    // Answers every document and record page with a failure status.
    QVERIFY(startSim("f", "127.0.0.4",
        QStringList { "--serial", "SITEF", "--force-status", "0x10=1", "--force-status", "0x17=1",
            "--force-status", "0x40=1", "--force-status", "0x43=1" }
            + small + QStringList { "100" }));
    // Two terminals that report one serial number.
    QVERIFY(startSim(
        "d1", "127.0.0.5", QStringList { "--serial", "SITEDUP" } + small + QStringList { "100" }));
    QVERIFY(startSim("d2", "127.0.0.6",
        QStringList { "--serial", "SITEDUP", "--seed", "7" } + small + QStringList { "100" }));
    // A terminal that does not answer: a port nothing listens on.
    QTcpServer gone;
    QVERIFY(gone.listen(QHostAddress("127.0.0.7")));
    m_terminals["u"].address = "127.0.0.7";
    m_terminals["u"].port = gone.serverPort();
    gone.close();
    // A terminal that connects but does not answer.
    QVERIFY(m_silent.listen(QHostAddress("127.0.0.16")));
    m_terminals["s"].address = "127.0.0.16";
    m_terminals["s"].port = m_silent.serverPort();
}

QString tst_Site::siteFile(const QStringList& names, const QByteArray& extra)
{
    const QString path = m_dir.filePath(QStringLiteral("site%1.ini").arg(++m_files));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("; a test site\n");
    for (const QString& name : names) {
        const Terminal& t = m_terminals.at(name);
        f.write(
            QStringLiteral("[%1]\nhost=%2\nport=%3\n").arg(name, t.address).arg(t.port).toUtf8());
        if (!t.groups.isEmpty())
            f.write(QStringLiteral("groups=%1\n").arg(t.groups).toUtf8());
        f.write("\n");
    }
    f.write(extra);
    return path;
}

Run tst_Site::ctl(const QStringList& args, int timeoutMs)
{
    QProcess p;
    // The default records store is the test's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    p.setProcessEnvironment(env);
    return runProgram(p, kCtl, args, timeoutMs);
}

Run tst_Site::ctlOnTerminal(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    p.setProcessEnvironment(env);
    const QStringList command = underTerminal(kCtl, args);
    return runProgram(p, command.first(), command.mid(1), 60000);
}

QString tst_Site::rosterFile(const QByteArray& csv)
{
    const QString path = m_dir.filePath(QStringLiteral("roster%1.csv").arg(++m_files));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(csv);
    return path;
}

// ---- a command on sites of several shapes -------------------------------------------

void tst_Site::commandsOnSites_data()
{
    QTest::addColumn<QStringList>("site"); // its terminals
    QTest::addColumn<QString>("only");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("form"); // how its output is read: lines, array, object, csv, none
    QTest::addColumn<QStringList>("answered"); // "name=n": the terminals in the output, with
                                               // their lines, rows or elements
    QTest::addColumn<QStringList>("verdicts"); // "name verdict" in the summary
    QTest::addColumn<int>("code");

    const struct
    {
        const char* name;
        QStringList site;
        QString only;
    } shapes[] = {
        { "one", { "a" }, {} },
        { "several", { "a", "b" }, {} },
        { "one unreachable", { "a", "b", "u" }, {} },
        { "one failing", { "a", "f" }, {} },
        { "duplicate serial", { "a", "d1", "d2" }, {} },
        { "group filter", { "a", "b", "f", "u" }, "main" },
    };
    const struct
    {
        const char* name;
        QStringList args;
        const char* form;
        int perA, perB, perOther; // lines, rows or elements of each terminal
    } commands[] = {
        { "users list", { "users", "list" }, "lines", 3, 4, 3 },
        { "users list --json", { "users", "list", "--json" }, "array", 3, 4, 3 },
        { "info --json", { "info", "--json" }, "object", 1, 1, 1 },
        { "clock get", { "clock", "get" }, "lines", 1, 1, 1 },
        { "records export csv", { "records", "export", thisMonth(), "--format", "csv" }, "csv",
            1200, 1300, 100 },
        { "records export jsonl", { "records", "export", thisMonth(), "--format", "jsonl" },
            "object", 1200, 1300, 100 },
        { "site health", { "site", "health" }, "lines", 1, 1, 1 },
        { "records sync", { "records", "sync" }, "none", 0, 0, 0 },
    };
    for (const auto& s : shapes) {
        QStringList chosen = s.site;
        if (!s.only.isEmpty())
            chosen = QStringList { "a", "b" }; // the group "main"
        for (const auto& c : commands) {
            const QString command = QLatin1String(c.name);
            QStringList args = c.args;
            if (command == QLatin1String("records sync"))
                args << "--db" << m_dir.filePath(QStringLiteral("sync-%1.sqlite").arg(s.name));
            QStringList answered, verdicts;
            int code = 0;
            for (const QString& t : chosen) {
                // f fails every document; clock get reads none.
                const bool fails = t == "f" && command != QLatin1String("clock get");
                const bool refused = command == QLatin1String("records sync") && t.startsWith('d');
                if (t == "u") {
                    verdicts << "u unreachable";
                    code = 3;
                    if (command == QLatin1String("site health"))
                        answered << "u=1"; // its line says it does not answer
                    continue;
                }
                verdicts << t + (fails ? " failed" : refused ? " refused" : " done");
                if (fails && command == QLatin1String("site health"))
                    answered << t + "=1"; // its line names the step that failed
                if (fails || refused)
                    code = qMax(code, 1);
                else if (QLatin1String(c.form) != QLatin1String("none"))
                    answered << QStringLiteral("%1=%2").arg(t).arg(t == "a" ? c.perA
                            : t == "b"                                      ? c.perB
                                                                            : c.perOther);
            }
            QTest::addRow("%s: %s", s.name, c.name)
                << s.site << s.only << args << QString::fromLatin1(c.form) << answered << verdicts
                << code;
        }
    }
}

void tst_Site::commandsOnSites()
{
    QFETCH(QStringList, site);
    QFETCH(QString, only);
    QFETCH(QStringList, command);
    QFETCH(QString, form);
    QFETCH(QStringList, answered);
    QFETCH(QStringList, verdicts);
    QFETCH(int, code);

    QStringList args { "--site", siteFile(site) };
    if (!only.isEmpty())
        args << "--only" << only;
    const Run r = ctl(args + command);
    QVERIFY2(r.code == code, r.err);
    // Each answering terminal's data, and nobody else's, under its own name.
    QStringList seen;
    for (const auto& entry : terminalsIn(r.out, form))
        seen << QStringLiteral("%1=%2").arg(entry.first).arg(entry.second);
    answered.sort();
    QCOMPARE(seen, answered);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (form == QLatin1String("csv"))
        QVERIFY(r.out.startsWith("terminal,month,index,kind,"));
    // The summary: one line per terminal, in the site's order, then the total.
    const QString err = QString::fromUtf8(r.err);
    for (const QString& v : verdicts) {
        const QString name = v.section(' ', 0, 0);
        QVERIFY2(
            QRegularExpression(QStringLiteral("(^|\\n)manovactl: %1: %2( in \\d+ ms| in [\\d.]+ s)")
                                   .arg(name, v.section(' ', 1)))
                .match(err)
                .hasMatch(),
            qPrintable(err));
    }
    QVERIFY2(err.contains(QStringLiteral("manovactl: %1 terminal").arg(verdicts.size())),
        qPrintable(err));
    if (tag.contains("duplicate serial: records sync")) {
        QVERIFY2(err.contains("d1 and d2 report the same serial number SITEDUP; nothing of theirs "
                              "was stored"),
            qPrintable(err));
        // a's records are stored, the duplicates' never.
        const Run q = ctl({ "records", "query", "--db",
            m_dir.filePath("sync-duplicate serial.sqlite"), "--format", "csv" });
        QCOMPARE(q.code, 0);
        QVERIFY(!q.out.contains("SITEDUP"));
        QCOMPARE(q.out.count("\nSITEA,"), 2400);
    }
}

// ---- the site file ---------------------------------------------------------------

void tst_Site::siteFileErrors_data()
{
    QTest::addColumn<QByteArray>("file"); // "%p" stands for a port that counts connections
    QTest::addColumn<QStringList>("global"); // options beside --site
    QTest::addColumn<QString>("err"); // after "manovactl: <path>"

    const QByteArray door = "[door-1]\nhost=127.0.0.1\nport=%p\n";
    QTest::newRow("duplicate section")
        << door + "groups=a\n\n[door-1]\nhost=127.0.0.1\n"
        << QStringList() << ":6: [door-1] again: line 1 begins its section already";
    QTest::newRow("missing host") << door + "[door-2]\nport=20086\n"
                                  << QStringList() << ":4: [door-2] has no host=";
    QTest::newRow("bad port")
        << door + "[door-2]\nhost=10.0.0.2\nport=70000\n"
        << QStringList() << ":6: bad port \"70000\" in [door-2]: a whole number from 1 to 65535";
    QTest::newRow("port zero") << door + "[door-2]\nhost=10.0.0.2\nport=0\n"
                               << QStringList() << ":6: bad port \"0\"";
    QTest::newRow("bad listen port") << door + "listen-port=x\n"
                                     << QStringList() << ":4: bad listen-port \"x\" in [door-1]";
    QTest::newRow("key twice") << door + "host=10.0.0.9\n"
                               << QStringList()
                               << ":4: host= again in [door-1] (line 2 gives it already)";
    QTest::newRow("unknown key") << door + "hots=10.0.0.9\n"
                                 << QStringList() << ":4: unknown key \"hots\" in [door-1]";
    QTest::newRow("key before a section")
        << "host=10.0.0.1\n" + door << QStringList() << ":1: a key before the first [section]";
    QTest::newRow("hash comment") << "# doors\n" + door << QStringList()
                                  << ":1: '#' starts no comment";
    QTest::newRow("line without =")
        << door + "host 10.0.0.1\n"
        << QStringList() << ":4: neither a [section], a key=value line nor a comment";
    QTest::newRow("unclosed section") << door + "[door-2\n"
                                      << QStringList() << ":4: the section name has no closing ']'";
    QTest::newRow("name with a space") << door + "[door 2]\nhost=10.0.0.2\n"
                                       << QStringList() << ":4: bad terminal name \"door 2\"";
    QTest::newRow("name with a slash") << door + "[../door]\nhost=10.0.0.2\n"
                                       << QStringList() << ":4: bad terminal name \"../door\"";
    QTest::newRow("General") << door + "[General]\nhost=10.0.0.2\n"
                             << QStringList() << ":4: [General] is QSettings' top level";
    QTest::newRow("hash inside a value") << QByteArray("[door-1]\nhost=127.0.0.1 # front\n")
                                         << QStringList() << ":2: bad host \"127.0.0.1 # front\"";
    QTest::newRow("backslash") << door + "groups=a\\\n"
                               << QStringList() << ":4: groups= in [door-1]: a backslash";
    QTest::newRow("bad group") << door + "groups=a,,b\n"
                               << QStringList() << ":4: bad group \"\" in [door-1]";
    QTest::newRow("group named like a terminal")
        << door + "groups=door-2\n[door-2]\nhost=10.0.0.2\n"
        << QStringList()
        << ":1: the group \"door-2\" of [door-1] is also a terminal's name (line 5)";
    QTest::newRow("byte order mark")
        << "\xEF\xBB\xBF" + door << QStringList() << ":1: the file starts with a byte order mark";
    QTest::newRow("no terminal") << QByteArray("; nothing yet\n") << QStringList()
                                 << ": names no terminal";
    QTest::newRow("--only unknown") << door << QStringList { "--only", "door-9" }
                                    << "--only: \"door-9\" is neither a terminal nor a group of ";
    QTest::newRow("--host beside --site")
        << door << QStringList { "--host", "10.0.0.1" } << "--site goes without --host and --port";
    QTest::newRow("--jobs 0") << door << QStringList { "--jobs", "0" } << "bad --jobs \"0\"";
}

void tst_Site::siteFileErrors()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, global);
    QFETCH(QString, err);
    QTcpServer terminal; // would see a connection if anything were sent
    QVERIFY(terminal.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&terminal, &QTcpServer::newConnection, this, [&] { ++connections; });
    const QString path = m_dir.filePath("bad.ini");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(file).replace("%p", QByteArray::number(terminal.serverPort())));
    }
    const Run r = ctl(QStringList { "--site", path } + global + QStringList { "users", "list" });
    QCOMPARE(r.code, 2);
    QVERIFY2(QString::fromUtf8(r.err).contains(err.startsWith(':') ? path + err : err), r.err);
    QVERIFY(r.out.isEmpty());
    QTest::qWait(20);
    QCOMPARE(connections, 0);
    QVERIFY(!terminal.hasPendingConnections());
}

void tst_Site::siteFileReadsAsQSettingsDoes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("plain") << QByteArray("[door-1]\nhost=10.0.0.1\n");
    QTest::newRow("spaces, comments, CRLF")
        << QByteArray("; site\r\n  [ door-1 ]  ; front\r\nhost = 10.0.0.1 ; the door\r\n"
                      "port= 20087\r\ngroups = front , ground.floor\r\n\r\n[door_2]\r\n"
                      "host=gate-2.example.com\r\nlisten-port=61000\r\n");
    QTest::newRow("quoted values") << QByteArray("[a]\nhost=\"10.0.0.1\"\ngroups=\"x,y\"\n"
                                                 "port=\"20086\" ; quoted\n");
    QTest::newRow("IPv6 and one group") << QByteArray("[v6]\nhost=fe80::1\ngroups=lab\n");
}

// Whatever the reader takes, QSettings reads the same way.
void tst_Site::siteFileReadsAsQSettingsDoes()
{
    QFETCH(QByteArray, file);
    const QString path = m_dir.filePath("good.ini");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
    }
    ctl::site::Site site;
    QString error;
    QVERIFY2(ctl::site::parseSite(path, file, &site, &error), qPrintable(error));
    QSettings settings(path, QSettings::IniFormat);
    QStringList names;
    for (const ctl::site::Terminal& t : site.terminals)
        names << t.name;
    QCOMPARE(names, settings.childGroups());
    for (const ctl::site::Terminal& t : site.terminals) {
        settings.beginGroup(t.name);
        QCOMPARE(t.host, settings.value("host").toString());
        QCOMPARE(t.port, quint16(settings.value("port", 20086).toUInt()));
        QCOMPARE(t.listenPort, quint16(settings.value("listen-port", 0).toUInt()));
        QStringList groups;
        for (const QString& g : settings.value("groups").toStringList())
            groups << g.split(',');
        for (QString& g : groups)
            g = g.trimmed();
        QCOMPARE(t.groups, groups);
        settings.endGroup();
    }
}

// ---- output ------------------------------------------------------------------------

void tst_Site::outputOfSeveralTerminals_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("fromA");
    QTest::addColumn<QByteArray>("fromB");
    QTest::addColumn<QByteArray>("site");
    using ctl::site::Form;
    QTest::newRow("lines") << int(Form::Lines) << QByteArray("1\tx\n2\ty\n") << QByteArray("3\n")
                           << QByteArray("a\t1\tx\na\t2\ty\nb\t3\n");
    QTest::newRow("csv, a quoted line break")
        << int(Form::Csv) << QByteArray("h1,h2\r\n1,\"two\nlines\"\r\n")
        << QByteArray("h1,h2\r\n3,z\r\n")
        << QByteArray("terminal,h1,h2\r\na,1,\"two\nlines\"\r\nb,3,z\r\n");
    QTest::newRow("json lines") << int(Form::JsonLines) << QByteArray("{\"i\":1}\n{}\n")
                                << QByteArray("{\"i\":2}\n")
                                << QByteArray("{\"terminal\":\"a\",\"i\":1}\n{\"terminal\":\"a\"}\n"
                                              "{\"terminal\":\"b\",\"i\":2}\n");
    QTest::newRow("json array")
        << int(Form::JsonArray) << QByteArray("[{\"id\":\"1\"},\"text\"]\n") << QByteArray("[]\n")
        << QByteArray(
               "[{\"terminal\":\"a\",\"id\":\"1\"},{\"terminal\":\"a\",\"value\":\"text\"}]\n");
    QTest::newRow("json object, its own terminal member replaced")
        << int(Form::JsonObject) << QByteArray("{\"terminal\":\"x\",\"n\":1}\n")
        << QByteArray("not json")
        << QByteArray("{\"terminal\":\"a\",\"n\":1}\n{\"terminal\":\"b\",\"text\":\"not json\"}\n");
}

// Pieces cut anywhere, the terminals' outputs interleaved: every line whole,
// with its terminal.
void tst_Site::outputOfSeveralTerminals()
{
    QFETCH(int, form);
    QFETCH(QByteArray, fromA);
    QFETCH(QByteArray, fromB);
    QFETCH(QByteArray, site);
    for (int cut = 1; cut <= fromA.size(); ++cut) {
        ctl::site::SiteOutput out { ctl::site::Form(form) };
        QByteArray written;
        for (int at = 0; at < fromA.size(); at += cut)
            written += out.feed("a", fromA.mid(at, cut));
        written += out.finish("a");
        written += out.feed("b", fromB);
        written += out.finish("b");
        written += out.close();
        QCOMPARE(written, site);
    }
}

void tst_Site::filePatterns_data()
{
    QTest::addColumn<QStringList>("command"); // "%d": the row's folder
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QStringList>("files"); // in the row's folder afterwards
    const QString month = thisMonth();
    QTest::newRow("a name for every terminal") << QStringList {
        "records", "export", month, "--format", "csv", "-o", "%d/{terminal}-{month}.csv"
    } << 0 << QString() << QStringList { "a-" + month + ".csv", "b-" + month + ".csv" };
    QTest::newRow("--output= form")
        << QStringList { "config", "get", "vendor", "--output=%d/{terminal}.cfg" } << 0 << QString()
        << QStringList { "a.cfg", "b.cfg" };
    QTest::newRow("one file for several terminals")
        << QStringList { "records", "export", month, "-o", "%d/all.txt" } << 2
        << "-o on several terminals takes a pattern with {terminal}, so that each terminal's "
           "file has its own name: -o '%d/{terminal}-all.txt'; nothing was sent"
        << QStringList();
    QTest::newRow("{month} without a month")
        << QStringList { "config", "get", "vendor", "-o", "%d/{terminal}-{month}.cfg" } << 2
        << "{month} stands for the month a command names, and config get names none"
        << QStringList();
    QTest::newRow("remote enrollment without --dir")
        << QStringList { "remote-enroll", "fetch" } << 2 << "needs --dir with {terminal}"
        << QStringList();
    // b's file cannot be written: a's is not written either, nothing is sent.
    QTest::newRow("one terminal's file cannot be written")
        << QStringList { "config", "get", "vendor", "-o", "%d/{terminal}/vendor.cfg" } << 2
        << "cannot write %d/b/vendor.cfg: No such file or directory; nothing was sent."
        << QStringList { "a" };
    QTest::newRow("records query asks no terminal")
        << QStringList { "records", "query" } << 2 << "records query reads only the records store"
        << QStringList();
}

void tst_Site::filePatterns()
{
    QFETCH(QStringList, command);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag == QLatin1String("one terminal's file cannot be written"))
        QVERIFY(QDir(dir.path()).mkdir("a"));
    for (QString& c : command)
        c.replace("%d", dir.path());
    const Run r = ctl(QStringList { "--site", siteFile({ "a", "b" }) } + command);
    QVERIFY2(r.code == code, r.err);
    QVERIFY2(QString::fromUtf8(r.err).contains(QString(err).replace("%d", dir.path())), r.err);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), files);
    if (tag == QLatin1String("a name for every terminal")) {
        QFile a(dir.filePath(files[0]));
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll().count('\n'), 1 + 1200); // as one terminal's export: no terminal column
    }
}

// SIGINT while a slow terminal's month is still coming: the fast one's file
// is complete and kept, the slow one leaves only what any stopped export leaves.
void tst_Site::interruptKeepsCompleteFiles()
{
    QVERIFY(startSim("slow", "127.0.0.8",
        { "--record-months", "1", "--records-per-month", "6000", "--piece-size", "125" }));
    QTemporaryDir dir;
    QProcess p;
    p.start(kCtl,
        { "--site", siteFile({ "a", "slow" }), "records", "export", thisMonth(), "--format", "csv",
            "-o", dir.filePath("{terminal}.csv") });
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath("a.csv")), 10000);
    QCOMPARE(p.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    QVERIFY(p.waitForFinished(10000));
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitCode(), 130);
    QVERIFY2(err.contains("manovactl: slow: interrupted in "), err);
    QVERIFY2(err.contains("manovactl: a: done in "), err);
    QFile a(dir.filePath("a.csv"));
    QVERIFY(a.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll().count('\n'), 1 + 1200);
    QVERIFY(!QFileInfo::exists(dir.filePath("slow.csv")));
    QCOMPARE(QDir(dir.path()).entryList({ "*.tmp", "*.csv.*" }, QDir::Files), QStringList());
    m_terminals.erase("slow");
}

// ---- site health -----------------------------------------------------------------

void tst_Site::healthFlags_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("before"); // a command to the terminal first
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("err");
    const QStringList months { "--record-months", "2", "--records-per-month", "1000" };
    QTest::newRow("healthy") << months << QStringList() << QStringList() << QStringList()
                             << QString();
    QTest::newRow("records nearly full")
        << months + QStringList { "--max-records", "2100" } << QStringList() << QStringList()
        << QStringList { "records" } << "its records will be full in about ";
    QTest::newRow("records full") << months + QStringList { "--max-records", "1500" }
                                  << QStringList() << QStringList() << QStringList { "records" }
                                  << QString("its records are full (2") + QChar(0x2009) + "000 of 1"
            + QChar(0x2009) + "500)";
    QTest::newRow("clock behind") << months << QStringList { "clock", "set", "2020-01-01 00:00:00" }
                                  << QStringList() << QStringList { "clock" } << "its clock is ";
    QTest::newRow("clock within --max-drift")
        << months
        << QStringList { "clock", "set",
               QDateTime::currentDateTime().addSecs(-60).toString("yyyy-MM-dd hh:mm:ss") }
        << QStringList { "--max-drift", "120" } << QStringList() << QString();
}

void tst_Site::healthFlags()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, before);
    QFETCH(QStringList, options);
    QFETCH(QStringList, flags);
    QFETCH(QString, err);
    QVERIFY(startSim("h", "127.0.0.9", sim));
    const QString site = siteFile({ "h" });
    if (!before.isEmpty())
        QCOMPARE(ctl(QStringList { "--site", site } + before).code, 0);
    const Run r = ctl(QStringList { "--site", site, "site", "health", "--json" } + options);
    QVERIFY2(r.code == (flags.isEmpty() ? 0 : 1), r.err);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value("terminal").toString(), QString("h"));
    QCOMPARE(o.value("answers").toBool(), true);
    QCOMPARE(o.value("users").toInt(), 3);
    QCOMPARE(o.value("max_user_num").toInt(), 5000);
    QCOMPARE(o.value("records").toInt(), 2000);
    QVERIFY(!o.value("serial").toString().isEmpty());
    QCOMPARE(o.value("version").toString(), QString("1.0.0-sim"));
    QStringList shown;
    for (const QJsonValue& f : o.value("flags").toArray())
        shown << f.toString();
    QCOMPARE(shown, flags);
    if (!err.isEmpty()) {
        QVERIFY2(r.err.contains(("manovactl: h: " + err).toUtf8()), r.err);
        QVERIFY2(r.err.contains("manovactl: h: flagged in "), r.err);
    }
    if (QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("clock behind"))
        QVERIFY(o.value("clock_drift_s").toDouble() < -86400);
    if (flags.contains("records"))
        QVERIFY(o.value("days_until_full").toInt() < 30);
    m_terminals.erase("h");
}

void tst_Site::healthCountsRecords_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("synced"); // the store holds the month first
    for (const int n : { 0, 1, 2999, 3000, 3001, 9000, 20999 })
        QTest::addRow("%d", n) << n << false;
    QTest::newRow("6500 after a sync") << 6500 << true;
}

// The count comes from as few pages as it takes; it is exact all the same.
void tst_Site::healthCountsRecords()
{
    QFETCH(int, records);
    QFETCH(bool, synced);
    QVERIFY(startSim("c", "127.0.0.10",
        { "--record-months", "1", "--records-per-month", QString::number(records) }));
    const QString site = siteFile({ "c" });
    const QString db = m_dir.filePath(QStringLiteral("count-%1.sqlite").arg(records));
    QStringList options;
    if (synced) {
        QCOMPARE(ctl({ "--site", site, "records", "sync", "--db", db }).code, 0);
        options << "--db" << db;
    }
    const Run r = ctl(QStringList { "--site", site, "site", "health", "--json" } + options);
    QVERIFY2(r.code == 0, r.err);
    QCOMPARE(QJsonDocument::fromJson(r.out).object().value("records").toInt(), records);
    m_terminals.erase("c");
}

void tst_Site::healthNamesEveryTerminal_data()
{
    QTest::addColumn<QStringList>("global"); // --site or --host
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("name"); // the troubled terminal's
    QTest::addColumn<QString>("step"); // the step that failed
    QTest::addColumn<QString>("serial"); // what was learnt before it
    QTest::addColumn<int>("code");
    for (const bool json : { false, true }) {
        const char* form = json ? "json" : "text";
        QTest::addRow("connects, never answers, on a site: %s", form)
            << QStringList { "--site", siteFile({ "a", "s" }) } << json << "s"
            << "info" << QString() << 3;
        QTest::addRow("connects, never answers, --host: %s", form) << QStringList {
            "--host", "127.0.0.16", "--port", QString::number(m_terminals.at("s").port)
        } << json << QString() << "info" << QString() << 3;
        QTest::addRow("unreachable: %s", form)
            << QStringList { "--site", siteFile({ "a", "u" }) } << json << "u"
            << "connect" << QString() << 3;
    }
    QTest::newRow("answers, then refuses its users")
        << QStringList { "--site", QString() } << true << "nu"
        << "users"
        << "SITENU" << 1;
}

// A terminal that stops part way still gets its row: `answers` false, what
// was learnt before, and the step that failed among its flags.
void tst_Site::healthNamesEveryTerminal()
{
    QFETCH(QStringList, global);
    QFETCH(bool, json);
    QFETCH(QString, name);
    QFETCH(QString, step);
    QFETCH(QString, serial);
    QFETCH(int, code);
    if (name == QLatin1String("nu")) {
        // The user list (0x10) answered with a failure status.
        QVERIFY(startSim("nu", "127.0.0.18", { "--serial", "SITENU", "--force-status", "0x10=1" }));
        global[1] = siteFile({ "nu" });
    }
    QStringList args = global + QStringList { "site", "health" };
    if (json)
        args << "--json";
    const Run r = ctl(args);
    QVERIFY2(r.code == code, r.err);
    const QString flag = "failed:" + step;
    bool found = false;
    for (const QByteArray& line : r.out.split('\n')) {
        if (line.isEmpty())
            continue;
        if (json) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("terminal").toString() != name)
                continue;
            found = true;
            QCOMPARE(o.value("answers").toBool(true), false);
            QCOMPARE(o.value("flags").toArray(), QJsonArray { flag });
            QCOMPARE(o.value("serial").toString(), serial);
            QCOMPARE(o.value("serial").isNull(), serial.isEmpty()); // not learnt: null
            QVERIFY(o.value("users").isNull());
            QVERIFY(o.value("records").isNull());
            if (!serial.isEmpty())
                QCOMPARE(o.value("max_user_num").toInt(), 5000);
        } else {
            QStringList fields = QString::fromUtf8(line).split('\t');
            if (!name.isEmpty() && fields.takeFirst() != name)
                continue;
            found = true;
            QCOMPARE(fields.size(), 12);
            QCOMPARE(fields.first(), QString("no"));
            QCOMPARE(fields.last(), flag);
        }
    }
    QVERIFY2(found, r.out);
    if (!name.isEmpty())
        QCOMPARE(r.out.count('\n'), name == QLatin1String("nu") ? 1 : 2);
    m_terminals.erase("nu");
}

void tst_Site::tablesHaveHeaders_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("how"); // --header, terminal, pipe
    QTest::addColumn<QString>("header"); // the site's header row
    const QString roster = rosterFile("id,name,card,department\n9,Nia Park,,\n");
    const struct
    {
        const char* name;
        QStringList args;
        const char* header;
    } tables[] = {
        { "users list", { "users", "list" }, "id\tcard_id\tuser_name\tvein_cnt\tprint_cnt" },
        { "site health", { "site", "health" },
            "answers\tms\tserial\tversion\tclock_drift_s\tusers\tmax_user_num\trecords\t"
            "max_record_num\trecords_per_day\tdays_until_full\tflags" },
        { "users diff", { "users", "diff", roster },
            "action\tid\tname\tcard\tterminal_name\tterminal_card" },
    };
    for (const auto& t : tables) {
        for (const char* how : { "--header", "terminal", "pipe" })
            QTest::addRow("%s, %s", t.name, how)
                << t.args << QString::fromLatin1(how)
                << QStringLiteral("terminal\t") + QLatin1String(t.header);
    }
}

// A person at a terminal (or --header) gets one header row for the site's
// table; a script's pipe gets the rows alone, as before.
void tst_Site::tablesHaveHeaders()
{
    QFETCH(QStringList, args);
    QFETCH(QString, how);
    QFETCH(QString, header);
    QStringList command = QStringList { "--site", siteFile({ "a", "b" }) } + args;
    if (how == QLatin1String("--header"))
        command << "--header";
    const Run r = how == QLatin1String("terminal") ? ctlOnTerminal(command) : ctl(command);
    QVERIFY2(r.code == 0, r.err + r.out);
    QStringList rows; // the table's rows: standard error's lines have no tab
    for (const QString& line : QString::fromUtf8(r.out).split('\n')) {
        const QString row = line.endsWith('\r') ? line.chopped(1) : line;
        if (row.contains('\t'))
            rows << row;
    }
    const int headers = how == QLatin1String("pipe") ? 0 : 1;
    QCOMPARE(rows.count(header), headers);
    QVERIFY2(rows.size() - headers >= 2, r.out); // each terminal has one row or more
    if (how != QLatin1String("pipe"))
        QCOMPARE(rows.first(), header);
    // The roster's empty card stays empty.
    if (args.contains("diff"))
        QCOMPARE(rows.last().section('\t', 1), QString("add\t9\tNia Park\t\t\t"));
}

// ---- the roster ------------------------------------------------------------------

void tst_Site::rosterDiffAndPush()
{
    QVERIFY(startSim("r1", "127.0.0.11", { "--users", "3" }));
    QVERIFY(startSim("r2", "127.0.0.12", { "--users", "2" }));
    const QString site = siteFile({ "r1", "r2" });
    // User 1 as the terminal has it, 2 renamed, 3 missing, 4 and 5 new.
    const QString roster = m_dir.filePath("users.csv");
    {
        QFile f(roster);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("id,name,card,department\r\n1,Ann Lee,24405088,\r\n2,\"Okafor, Ben\",74177059,"
                "Sales\r\n4,\"Zoë \"\"Z\"\" Park\",,Lab\r\n5,陈伟,71151663,\r\n");
    }
    Run r = ctl({ "--site", site, "users", "diff", roster });
    QVERIFY2(r.code == 0, r.err);
    QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines,
        QStringList({ "r1\tadd\t4\tZoë \"Z\" Park\t\t\t", "r1\tadd\t5\t陈伟\t71151663\t\t",
            "r1\tchanged\t2\tOkafor, Ben\t74177059\tBen Okafor\t74177059",
            "r2\tadd\t4\tZoë \"Z\" Park\t\t\t", "r2\tadd\t5\t陈伟\t71151663\t\t",
            "r2\tchanged\t2\tOkafor, Ben\t74177059\tBen Okafor\t74177059" }));
    QVERIFY2(
        r.err.contains("manovactl: r1: done in ") && r.err.contains("1 not in the roster, kept"),
        r.err);

    // No card: null in JSON.
    r = ctl({ "--site", site, "--only", "r1", "users", "diff", roster, "--json" });
    QVERIFY2(r.code == 0, r.err);
    QVERIFY(QJsonDocument::fromJson(r.out).array().at(1).toObject().value("card").isNull());

    r = ctl({ "--site", site, "users", "push", roster });
    QVERIFY2(r.code == 0, r.err);
    QVERIFY2(r.err.contains("2 added"), r.err);
    // What push left: the changed user, and on r1 the one the roster lacks.
    r = ctl({ "--site", site, "users", "diff", roster, "--prune", "--json" });
    QVERIFY2(r.code == 0, r.err);
    QStringList left;
    for (const QJsonValue& v : QJsonDocument::fromJson(r.out).array()) {
        const QJsonObject o = v.toObject();
        left << QStringLiteral("%1 %2 %3")
                    .arg(o["terminal"].toString(), o["action"].toString())
                    .arg(o["id"].toInt());
    }
    left.sort();
    // User 4, pushed without a card, is no change: the terminal's 0 is none.
    QCOMPARE(left, QStringList({ "r1 changed 2", "r1 remove 3", "r2 changed 2" }));

    r = ctl({ "--site", site, "--only", "r1", "users", "push", roster, "--prune" });
    QVERIFY2(r.code == 0, r.err);
    r = ctl({ "--site", site, "--only", "r1", "users", "list" });
    QStringList ids;
    for (const QString& line : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts))
        ids << line.section('\t', 1, 1);
    QCOMPARE(ids, QStringList({ "1", "2", "4", "5" }));
    // The changed user keeps the terminal's name: replacing would drop the palms.
    QVERIFY(r.out.contains("\t2\t74177059\tBen Okafor\t1\t1\n"));
    m_terminals.erase("r1");
    m_terminals.erase("r2");
}

void tst_Site::rosterErrors_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("err");
    const QByteArray header = "id,name,card,department\n";
    QTest::newRow("no header") << QByteArray("1,Ann,,\n") << ":1: the header row is \"1,Ann,,\"";
    QTest::newRow("bad id") << header + "x,Ann,,\n"
                            << ":2: bad id \"x\"";
    QTest::newRow("id out of range") << header + "65537,Ann,,\n"
                                     << ":2: bad id \"65537\"";
    QTest::newRow("id twice") << header + "1,Ann,,\n\n1,Ben,,\n"
                              << ":4: the id 1 again (line 2 has it already)";
    QTest::newRow("bad card") << header + "1,Ann,-5,\n"
                              << ":2: bad card \"-5\"";
    QTest::newRow("three fields") << header + "1,Ann,5\n"
                                  << ":2: 3 fields";
    QTest::newRow("stray quote") << header + "1,An\"n,,\n"
                                 << ":2: a double quote inside a field";
    QTest::newRow("unclosed quote") << header + "1,\"Ann,,\n2,Ben,,\n"
                                    << ":2: a quoted field is not closed";
    QTest::newRow("name too long") << header + "1," + QByteArray(33, 'n') + ",,\n"
                                   << ":2: user 1: The username is too long.";
    QTest::newRow("line break in a name")
        << header + "1,\"Ann\nLee\",,\n"
        << ":2: user 1: The username may not hold a control character such as a line break or "
           "an escape.";
    QTest::newRow("escape in a department")
        << header + "1,Ann,,Sales\x1b[2J\n"
        << ":2: user 1: The department name may not hold a control character such as a line "
           "break or an escape.";
    QTest::newRow("no name") << header + "1,,,\n"
                             << ":2: user 1: Username can't be empty.";
    QTest::newRow("not UTF-8") << header + "1,Ann\xFF,,\n"
                               << ":2: not UTF-8";
}

void tst_Site::rosterErrors()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, err);
    const QString path = m_dir.filePath("bad.csv");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(csv);
    }
    const Run r = ctl({ "--site", siteFile({ "a", "b" }), "users", "push", path });
    QCOMPARE(r.code, 2);
    QVERIFY2(QString::fromUtf8(r.err).contains("manovactl: " + path + err), r.err);
    QVERIFY(r.out.isEmpty());
    // Nothing reached the terminals.
    QVERIFY(ctl({ "--site", siteFile({ "a" }), "users", "list" }).out.count('\n') == 3);
}

// A terminal whose user database fills during a push: the adds stop at the
// first "full" (said once), and the line counts those not added.
void tst_Site::rosterPushStopsWhenFull()
{
    QVERIFY(startSim("full", "127.0.0.13", { "--users", "3", "--max-users", "5" }));
    const QString roster = m_dir.filePath("many.csv");
    // The simulator's users 1 to 3: 1 as it has it, 2 and 3 pruned.
    QByteArray csv = "id,name,card,department\n1,Ann Lee,24405088,\n";
    for (int id = 100; id < 1100; ++id)
        csv += QByteArray::number(id) + ",User " + QByteArray::number(id) + ",,\n";
    {
        QFile f(roster);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(csv);
    }
    const Run r = ctl({ "--site", siteFile({ "full" }), "users", "push", roster, "--prune" });
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.count("The user database is full.") == 1, r.err);
    QVERIFY2(r.err.contains("4 added, 2 removed, 996 not added: the terminal's user database is "
                            "full"),
        r.err);
    const Run list = ctl({ "--site", siteFile({ "full" }), "users", "list" });
    QCOMPARE(list.out.count('\n'), 5);
    m_terminals.erase("full");
}

// ---- listening -------------------------------------------------------------------

void tst_Site::listenNamesEachTerminal()
{
    QProcess p;
    p.start(kCtl, { "--site", siteFile({ "a", "b" }), "listen", "--port", "0" });
    QVERIFY(p.waitForStarted());
    QByteArray err;
    const QRegularExpression listening("listening on port (\\d+) for 2 terminals");
    QTRY_VERIFY_WITH_TIMEOUT(
        listening.match(QString::fromUtf8(err += p.readAllStandardError())).hasMatch(), 10000);
    const quint16 port = quint16(listening.match(QString::fromUtf8(err)).captured(1).toUInt());
    QVERIFY2(
        err.contains("manovactl: a: done in ") && err.contains("told to send to 127.0.0.1:"), err);
    // Each terminal greets the port; a change of mode is pushed after it.
    QCOMPARE(ctl({ "--site", siteFile({ "b" }), "mode", "set", "local-recognition" }).code, 0);
    // An address that is not the site's is refused.
    QTcpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress("127.0.0.13")));
    stranger.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(stranger.waitForConnected(3000));
    QTRY_COMPARE(stranger.state(), QAbstractSocket::UnconnectedState);
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += p.readAllStandardOutput()).contains("local recognition"), 10000);
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
    out += p.readAllStandardOutput();
    err += p.readAllStandardError();
    QVERIFY2(err.contains("refused 1 connections from addresses that are not the site's terminals"),
        err);
    QSet<QString> greeted;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString name = o.value("terminal").toString();
        const QString peer = o.value("peer").toString().section(':', 0, 0);
        QCOMPARE(peer, m_terminals.at(name).address);
        if (o.value("text").toString().contains("\"online\""))
            greeted << name;
        if (o.value("text").toString().contains("local recognition"))
            QCOMPARE(name, QString("b"));
    }
    QCOMPARE(greeted, (QSet<QString> { "a", "b" }));
    // Recognitions would add records to b's month.
    QCOMPARE(ctl({ "--site", siteFile({ "b" }), "mode", "set", "empty" }).code, 0);
}

// A terminal that is down when listening starts is tried again at growing
// intervals and told once it is up; one that connects again after a reboot
// is told again. SIGTERM then ends listening as its normal end.
void tst_Site::listenTellsLateAndRebootedTerminals()
{
    QTcpServer reserve;
    QVERIFY(reserve.listen(QHostAddress("127.0.0.17")));
    m_terminals["late"].address = "127.0.0.17";
    m_terminals["late"].port = reserve.serverPort();
    reserve.close();
    RunningProgram p;
    QVERIFY(p.start(kCtl, { "--site", siteFile({ "late" }), "listen", "--port", "0" }));
    QTRY_VERIFY_WITH_TIMEOUT(p.said("late: not told yet; trying again in 2 s"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(p.said("late: not told yet; trying again in 4 s"), 20000);
    QVERIFY2(p.err.contains("listening on port"), p.err);
    const quint16 port = m_terminals.at("late").port;
    QVERIFY(
        startSim("late", "127.0.0.17", { "--port", QString::number(port), "--keep-push-address" }));
    QTRY_VERIFY_WITH_TIMEOUT(p.said("late: told to send to 127."), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(p.read().out.contains("online"), 10000);
    QCOMPARE(ctl({ "--site", siteFile({ "late" }), "reboot" }).code, 0);
    QTRY_VERIFY_WITH_TIMEOUT(p.said("late: connected again; telling it again"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(p.said("late: told to send to 127.", 2), 30000);
    QCOMPARE(::kill(pid_t(p.process.processId()), SIGTERM), 0);
    QVERIFY(p.process.waitForFinished(10000));
    QCOMPARE(p.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.process.exitCode(), 0);
    QVERIFY2(!p.read().err.contains("never told"), p.err);
    m_terminals.erase("late");
}

// ---- slow and far links ------------------------------------------------------------

// About 1 Mbit/s (125 bytes a millisecond), and late replies: a record page of
// 300 kB takes 2.4 s and arrives whole; the window's bounded wait gives up.
void tst_Site::slowLinkReadsWhole()
{
    QVERIFY(startSim("far", "127.0.0.14",
        { "--record-months", "1", "--records-per-month", "3500", "--users", "1500", "--piece-size",
            "125", "--delay-ms", "700" }));
    const QString site = siteFile({ "far", "a" });
    Run r = ctl({ "--site", site, "records", "export", thisMonth() });
    QVERIFY2(r.code == 0, r.err);
    QCOMPARE(
        terminalsIn(r.out, "lines"), (std::map<QString, int> { { "a", 1200 }, { "far", 3500 } }));
    r = ctl({ "--site", site, "--only", "far", "users", "list" });
    QVERIFY2(r.code == 0, r.err);
    QCOMPARE(r.out.count('\n'), 1500);

    CmdClient window;
    QVERIFY(window.connectDevice("127.0.0.14", m_terminals.at("far").port));
    std::vector<char> page(static_cast<size_t>(wire::kRecordPageCapacity));
    quint32 count = 0;
    const QDate today = QDate::currentDate();
    QVERIFY(!window.readRecord(quint16(today.year()), quint8(today.month()), page.data(),
        wire::kRecordPageCapacity, 0, &count));
    m_terminals.erase("far");
}

QTEST_GUILESS_MAIN(tst_Site)
#include "tst_Site.moc"
