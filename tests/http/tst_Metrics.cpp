// Prometheus' text format as http::metrics writes it: escapes and values,
// samples grouped by family with HELP and TYPE once, a histogram's
// cumulative buckets, and the whole checked by promtool where it is installed.

#include "http/Metrics.h"

#include <QtTest>

using namespace http::metrics;

// Each `_data` slot runs before its test and fills a table, and QtTest then calls the test once
// per row. The first two pairs check the free functions on single values. The other tests build an
// Exposition of their own and look at the whole text, so no test depends on what another left
// behind.
class tst_Metrics : public QObject
{
    Q_OBJECT

private slots:
    void escapes_data();
    void escapes();
    void values_data();
    void values();
    void familiesGrouped();
    void histogram();
    void promtoolAccepts();
};

void tst_Metrics::escapes_data()
{
    // Two expected texts for one input, because the format escapes the two places differently: a
    // quote is escaped in a label value, which stands between quotes, and stays as it is in HELP
    // text.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("help");

    QTest::newRow("plain") << "door-1" << QByteArray("door-1") << QByteArray("door-1");
    QTest::newRow("backslash") << "a\\b" << QByteArray("a\\\\b") << QByteArray("a\\\\b");
    QTest::newRow("quote") << "say \"hi\"" << QByteArray("say \\\"hi\\\"")
                           << QByteArray("say \"hi\"");
    QTest::newRow("newline") << "a\nb" << QByteArray("a\\nb") << QByteArray("a\\nb");
    // The input is three characters: backslash, quote, newline. As a label they become six, as
    // help five. The row also pins the order of work: replacing the newline first and doubling
    // backslashes afterwards would double the one just written.
    QTest::newRow("all, in a row") << "\\\"\n"
                                   << QByteArray("\\\\\\\"\\n") << QByteArray("\\\\\"\\n");
    QTest::newRow("utf-8") << QString::fromUtf8("T\xc3\xbcr") << QByteArray("T\xc3\xbcr")
                           << QByteArray("T\xc3\xbcr");
}

void tst_Metrics::escapes()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, help);
    // The label function takes the QString itself, while the help function takes bytes, hence the
    // conversion to UTF-8 in the second call.
    QCOMPARE(escapeLabelValue(value), label);
    QCOMPARE(escapeHelp(value.toUtf8()), help);
}

void tst_Metrics::values_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("zero") << 0.0 << QByteArray("0");
    QTest::newRow("count") << 1234567.0 << QByteArray("1234567");
    QTest::newRow("negative") << -3.0 << QByteArray("-3");
    // All ten digits must come out. Six significant digits, the default of many formatters, would
    // give 1.79764e+09 and move the time by minutes.
    QTest::newRow("timestamp") << 1797638681.0 << QByteArray("1797638681");
    QTest::newRow("fraction") << 0.1 << QByteArray("0.1");
    QTest::newRow("seconds") << 2.5e-3 << QByteArray("0.0025");
    // Above 2^53 a double no longer holds every integer, and here the exponent form is expected
    // instead of a row of digits.
    QTest::newRow("beyond 2^53") << 1e20 << QByteArray("1e+20");
    QTest::newRow("NaN") << qQNaN() << QByteArray("NaN");
    QTest::newRow("+Inf") << qInf() << QByteArray("+Inf");
    QTest::newRow("-Inf") << -qInf() << QByteArray("-Inf");
}

void tst_Metrics::values()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    // The texts are compared, not the numbers: NaN is unequal to itself, and a number parsed back
    // would hide a change of notation.
    QCOMPARE(formatValue(value), text);
}

// Samples added terminal by terminal come out family by family.
void tst_Metrics::familiesGrouped()
{
    Exposition e;
    // The second label value holds quotes, so the escaping is also checked on its way through a
    // complete sample line.
    for (const char* t : { "door-1", "door \"2\"" }) {
        e.gauge("manova_terminal_up", "Whether the terminal answers.", 1, { { "terminal", t } });
        e.counter("manova_syncs_total", "Syncs run.", 3, { { "terminal", t } });
    }
    // No labels, so the sample line has no braces; the newline in the help must be escaped or it
    // would break the HELP line in two.
    e.gauge("manova_terminals", "Terminals of the site.\nFrom the site file.", 2);
    QCOMPARE(e.text(),
        QByteArray("# HELP manova_terminal_up Whether the terminal answers.\n"
                   "# TYPE manova_terminal_up gauge\n"
                   "manova_terminal_up{terminal=\"door-1\"} 1\n"
                   "manova_terminal_up{terminal=\"door \\\"2\\\"\"} 1\n"
                   "# HELP manova_syncs_total Syncs run.\n"
                   "# TYPE manova_syncs_total counter\n"
                   "manova_syncs_total{terminal=\"door-1\"} 3\n"
                   "manova_syncs_total{terminal=\"door \\\"2\\\"\"} 3\n"
                   "# HELP manova_terminals Terminals of the site.\\nFrom the site file.\n"
                   "# TYPE manova_terminals gauge\n"
                   "manova_terminals 2\n"));
}

// A value on a bound counts in that bound's bucket; buckets are cumulative.
void tst_Metrics::histogram()
{
    // Three bounds make four buckets, since +Inf is added behind the last one.
    Histogram h({ 0.5, 1, 2.5 });
    for (const double v : { 0.25, 0.5, 0.75, 4.0 })
        h.observe(v);
    // 0.25 and 0.5 are within 0.5, which gives 2; 0.75 makes it 3 at bound 1; nothing is added up
    // to 2.5; 4.0 counts only under +Inf. The last number is therefore the count of all
    // observations.
    QCOMPARE(h.cumulative(), QVector<quint64>({ 2, 3, 3, 4 }));

    Exposition e;
    e.histogram("manova_push_to_commit_seconds", "From a delivery to its commit.", h,
        { { "store", "sqlite" } });
    // A second series of the same family, with other bounds and no observations: it shares the
    // HELP and TYPE lines and still writes its buckets, sum and count as 0.
    e.histogram("manova_push_to_commit_seconds", "From a delivery to its commit.", Histogram({ 1 }),
        { { "store", "pg" } });
    QCOMPARE(e.text(),
        QByteArray("# HELP manova_push_to_commit_seconds From a delivery to its commit.\n"
                   "# TYPE manova_push_to_commit_seconds histogram\n"
                   "manova_push_to_commit_seconds_bucket{store=\"sqlite\",le=\"0.5\"} 2\n"
                   "manova_push_to_commit_seconds_bucket{store=\"sqlite\",le=\"1\"} 3\n"
                   "manova_push_to_commit_seconds_bucket{store=\"sqlite\",le=\"2.5\"} 3\n"
                   "manova_push_to_commit_seconds_bucket{store=\"sqlite\",le=\"+Inf\"} 4\n"
                   "manova_push_to_commit_seconds_sum{store=\"sqlite\"} 5.5\n"
                   "manova_push_to_commit_seconds_count{store=\"sqlite\"} 4\n"
                   "manova_push_to_commit_seconds_bucket{store=\"pg\",le=\"1\"} 0\n"
                   "manova_push_to_commit_seconds_bucket{store=\"pg\",le=\"+Inf\"} 0\n"
                   "manova_push_to_commit_seconds_sum{store=\"pg\"} 0\n"
                   "manova_push_to_commit_seconds_count{store=\"pg\"} 0\n"));
}

// Every kind of family with awkward label values, through Prometheus' own
// checker (Debian's prometheus package).
void tst_Metrics::promtoolAccepts()
{
    const QString promtool = QStandardPaths::findExecutable("promtool");
    // QSKIP leaves the function here, so the test is reported as skipped, not as passed.
    if (promtool.isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus)");
    Exposition e;
    for (const char* t : { "door-1", "a\\b", "say \"hi\"", "two\nlines", "T\xc3\xbcr" }) {
        const Labels l { { "terminal", QString::fromUtf8(t) } };
        e.gauge("manova_terminal_up", "Whether the terminal answers (1) or not (0).", 1, l);
        e.gauge("manova_terminal_clock_drift_seconds", "Terminal clock minus ours.", -0.25, l);
        e.gauge("manova_terminal_seconds_until_full", "Time until records are full.", qInf(), l);
    }
    e.counter("manova_syncs_total", "Syncs run.", 12);
    Histogram h({ 0.1, 0.5, 1, 2, 5 });
    h.observe(0.3);
    // Beyond the last bound of 5, so it shows up only in the +Inf bucket, the sum and the count.
    h.observe(7);
    e.histogram("manova_push_to_commit_seconds", "From a delivery to its records' commit.", h);

    QProcess check;
    check.start(promtool, { "check", "metrics" });
    QVERIFY2(check.waitForStarted(), qPrintable(check.errorString()));
    check.write(e.text());
    // The checker reads standard input to its end. Without this it would go on waiting for more
    // and the wait below would run out.
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(60000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, said.constData());
    // An exit code of 0 is not enough: any remark on either stream fails the test and is printed.
    QVERIFY2(said.trimmed().isEmpty(), said.constData());
}

QTEST_GUILESS_MAIN(tst_Metrics)
#include "tst_Metrics.moc"
