// tst_Manovactl (ManovactlTest.h): the help pages, the manual page and the
// completion, debug lines, and output readable on a terminal.

#include "ManovactlTest.h"

#include "tools/manovactl/Command.h"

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

// Every entry holds what its readers need: a site run of its own has its
// body, a refusal its line, an option that chooses the output's form or that
// several terminals need is one of the command's, and a command whose first
// argument is a month says so (the {month} pattern reads it).
void tst_Manovactl::tableEntriesAreWhole()
{
    for (const ctl::Command& c : ctl::commands()) {
        const QByteArray name = c.name().toUtf8();
        QVERIFY2(c.body, name);
        QStringList options;
        for (const QCommandLineOption& o : c.options)
            options << o.names();
        switch (c.site.on) {
        case ctl::OnSite::Special:
            QVERIFY2(c.site.body && !c.site.refusal, name);
            break;
        case ctl::OnSite::Never:
            QVERIFY2(!c.site.body && c.site.refusal && *c.site.refusal, name);
            break;
        case ctl::OnSite::PerTerminal:
            QVERIFY2(!c.site.body && !c.site.refusal, name);
            break;
        }
        for (const ctl::FormChoice& f : c.output.choices)
            QVERIFY2(options.contains(QLatin1String(f.option)), name);
        if (c.site.severalNeed)
            QVERIFY2(options.contains(QLatin1String(c.site.severalNeed)), name);
        QVERIFY2(c.namesMonth == c.syntax.startsWith(QLatin1String("<YYYY-MM>")), name);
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
