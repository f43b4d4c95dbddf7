// tst_Site (SiteTest.h): a site's output in each form, file patterns,
// SIGINT, tables' header rows and every command's form on a site.

#include "SiteTest.h"

#include "tools/manovactl/Command.h"

#include <QCommandLineParser>

#include <algorithm>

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

namespace {

// Whether one terminal's output `out` has the form `form`.
bool hasForm(const QByteArray& out, ctl::site::Form form)
{
    using ctl::site::Form;
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    auto json = [](const QByteArray& line) { return !QJsonDocument::fromJson(line).isNull(); };
    switch (form) {
    case Form::JsonArray:
        return QJsonDocument::fromJson(out).isArray();
    case Form::JsonObject:
        return QJsonDocument::fromJson(out).isObject();
    case Form::JsonLines:
        return std::all_of(lines.begin(), lines.end(),
            [](const QByteArray& line) { return QJsonDocument::fromJson(line).isObject(); });
    case Form::Csv:
    case Form::Lines:
        return std::none_of(lines.begin(), lines.end(), json) && !json(out);
    }
    return false;
}

} // namespace

// Every command that runs per terminal, in each form of output its table
// entry gives it (by default, by each option that chooses one, and with
// --json where it takes it): on one terminal its output has that form, and
// on a site of two terminals too, each line, row or element with its
// terminal's name. An entry whose form is not what its command prints (a
// JSON array said to be an object, a --json it does not list) fails here,
// whatever the command is called.
void tst_Site::everyFormOnASite()
{
    using ctl::site::Form;
    const QStringList sim { "--record-months", "1", "--records-per-month", "100" };
    QVERIFY(startSim("fa", "127.0.0.21", QStringList { "--serial", "SITEFA" } + sim));
    QVERIFY(
        startSim("fb", "127.0.0.22", QStringList { "--serial", "SITEFB", "--seed", "3" } + sim));
    // The terminal each command runs on alone, beside the site.
    QVERIFY(startSim("fc", "127.0.0.23", QStringList { "--serial", "SITEFC" } + sim));
    const QString site = siteFile({ "fa", "fb" });
    const QSet<QString> names { "fa", "fb" };
    // Arguments for each syntax that a command needs.
    const std::map<QString, QStringList> samples {
        { "<users.csv>", { rosterFile("id,name,card,department\n9,Nia Park,,\n") } },
        { "<YYYY-MM>", { thisMonth() } },
        { "<output|vendor>", { "output" } },
    };
    int runs = 0;
    for (const ctl::Command& c : ctl::commands()) {
        if (c.site.on != ctl::OnSite::PerTerminal)
            continue;
        QVector<QStringList> ways { {} };
        for (const ctl::FormChoice& choice : c.output.choices) {
            const QString option = QStringLiteral("--") + QLatin1String(choice.option);
            ways << (choice.value ? QStringList { option, QLatin1String(choice.value) }
                                  : QStringList { option });
        }
        const bool json = std::any_of(c.options.begin(), c.options.end(),
            [](const QCommandLineOption& o) { return o.names().contains("json"); });
        if (json && !ways.contains(QStringList { "--json" }))
            ways << QStringList { "--json" };
        for (const QStringList& way : qAsConst(ways)) {
            QCommandLineParser parser;
            parser.addOptions(c.options);
            QVERIFY(parser.parse(QStringList { "manovactl" } + way));
            const Form form = c.output.of(parser);
            if (form == Form::Lines && !way.contains("--json"))
                continue; // plain lines, which every listing's site test reads
            QStringList args;
            if (c.minArgs > 0) {
                const auto sample = samples.find(c.syntax);
                QVERIFY2(sample != samples.end(),
                    qPrintable(
                        QStringLiteral("%1: no sample arguments for %2").arg(c.name(), c.syntax)));
                args = sample->second;
            }
            const QString what = (QStringList { c.name() } + way).join(' ');
            const Run alone = ctl(QStringList { "--host", "127.0.0.23", "--port",
                                      QString::number(m_terminals.at("fc").port) }
                + c.words + args + way);
            QVERIFY2(alone.code == 0, qPrintable(what + ": " + alone.err));
            QVERIFY2(hasForm(alone.out, form), qPrintable(what + ": " + alone.out));
            const Run r = ctl(QStringList { "--site", site } + c.words + args + way);
            QVERIFY2(r.code == 0, qPrintable(what + ": " + r.err));
            ++runs;
            QSet<QString> seen;
            QList<QByteArray> lines = r.out.split('\n');
            QVERIFY2(lines.takeLast().isEmpty(), qPrintable(what + ": " + r.out));
            switch (form) {
            case Form::JsonArray: {
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
                QVERIFY2(doc.isArray(), qPrintable(what + ": " + r.out));
                for (const QJsonValue& v : doc.array())
                    seen << v.toObject().value("terminal").toString();
                break;
            }
            case Form::JsonObject:
            case Form::JsonLines:
                for (const QByteArray& line : qAsConst(lines)) {
                    const QJsonDocument doc = QJsonDocument::fromJson(line);
                    QVERIFY2(doc.isObject(), qPrintable(what + ": " + line));
                    seen << doc.object().value("terminal").toString();
                }
                if (form == Form::JsonObject)
                    QCOMPARE(lines.size(), 2);
                break;
            case Form::Csv:
                QVERIFY2(!lines.isEmpty() && lines.takeFirst().startsWith("terminal,"),
                    qPrintable(what + ": " + r.out));
                for (const QByteArray& line : qAsConst(lines))
                    seen << QString::fromUtf8(line.left(line.indexOf(',')));
                break;
            case Form::Lines:
                // --json said to leave the form alone: no line is JSON.
                for (const QByteArray& line : qAsConst(lines)) {
                    const int tab = line.indexOf('\t');
                    QVERIFY2(tab > 0, qPrintable(what + ": " + line));
                    QVERIFY2(QJsonDocument::fromJson(line.mid(tab + 1)).isNull(),
                        qPrintable(what + ": " + line));
                    seen << QString::fromUtf8(line.left(tab));
                }
                break;
            }
            // Every element names a terminal of the site; an empty listing names none.
            QVERIFY2((seen - names).isEmpty(), qPrintable(what + ": " + r.out));
            if (form != Form::JsonArray || !seen.isEmpty())
                QVERIFY2(seen == names, qPrintable(what + ": " + r.out));
        }
    }
    QVERIFY(runs >= 8); // the forms of the listings, documents, exports and checks ran
    m_terminals.erase("fa");
    m_terminals.erase("fb");
    m_terminals.erase("fc");
}
