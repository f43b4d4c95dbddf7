// tst_Site's fixture: the site that initTestCase starts, site files, rosters
// and the runs of manovactl (SiteTest.h).

#include "SiteTest.h"

// Sets up the terminals that the site cases run against and runs the program on them. initTestCase
// fills m_terminals by name with simulators, a port that nobody listens on and a listener that
// never answers. siteFile looks those names up and writes their addresses and ports into an INI
// file, whose path a case can then pass to ctl or ctlOnTerminal. Site files and rosters share one
// counter and one temporary folder, so no two get the same path.
QString thisMonth()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
}

// With the form "array" the whole output is one JSON document; with "object" each line is one, and
// any form other than these and "csv" is read as tab-separated. A CSV output of a header and rows
// starting with a, a and b gives a=2, b=1.
std::map<QString, int> terminalsIn(const QByteArray& out, const QString& form)
{
    std::map<QString, int> seen;
    if (form == QLatin1String("array")) {
        for (const QJsonValue& v : QJsonDocument::fromJson(out).array())
            ++seen[v.toObject().value("terminal").toString()];
        return seen;
    }
    // Output that ends in a line break splits into one element too many: "a\nb\n" gives "a", "b"
    // and "". Left in, the empty one would count as a terminal without a name.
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
    // Known only once the simulator has started; siteFile writes it into the terminal's section.
    t.port = t.sim->port();
    return true;
}

void tst_Site::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QTcpServer probe;
    // QSKIP in initTestCase skips every case of the program, not just this function.
    if (!probe.listen(QHostAddress("127.0.0.2")))
        QSKIP("this machine has no loopback addresses beside 127.0.0.1");
    // Ends with an option that still lacks its value, so each use must append the number of
    // records directly after it.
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
    // Read before close(), since a closed server reports port 0. Once closed, connecting to the
    // port is refused.
    m_terminals["u"].port = gone.serverPort();
    gone.close();
    // A terminal that connects but does not answer.
    QVERIFY(m_silent.listen(QHostAddress("127.0.0.16")));
    m_terminals["s"].address = "127.0.0.16";
    // The server is a member so that the port stays open while the cases run.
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
        // at() throws for a name that initTestCase or startSim has not entered.
        const Terminal& t = m_terminals.at(name);
        f.write(
            QStringLiteral("[%1]\nhost=%2\nport=%3\n").arg(name, t.address).arg(t.port).toUtf8());
        if (!t.groups.isEmpty())
            f.write(QStringLiteral("groups=%1\n").arg(t.groups).toUtf8());
        f.write("\n");
    }
    // Follows the last terminal's section, so keys in it without a section header of their own
    // belong to that terminal. The file is closed, and with that flushed, when f goes out of
    // scope.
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
    // The wrapped command's first element is the program to start, the rest its arguments.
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
