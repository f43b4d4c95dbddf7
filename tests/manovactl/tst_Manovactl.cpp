// manovactl as a script runs it (ManovactlTest.h): the families of commands,
// CSV quoting, usage errors that send nothing and no terminal; the other
// themes are the Manovactl*Cases files.

#include "ManovactlTest.h"

// Runs the program as a child process and compares its exit code, standard output and standard
// error with table rows. The rows of families share the simulator m_sim and run in table order, so
// some read back what an earlier row set. usageErrorSendsNothing and noTerminal open a listener of
// their own for each row, to see whether a connection comes or to leave it unanswered. csvQuoting
// starts no process and calls the row formatter directly. The expected exit codes are 0 for
// success, 1 for a failed command, 2 for a usage error and 3 when no terminal answers.
void tst_Manovactl::families_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // a pattern standard output must match
    QTest::addColumn<QString>("err"); // a pattern standard error must match

    // The anchors matter: an empty pattern would match any output, while this one fails as soon as
    // a stream holds text.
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
    // The command is well formed, so its failure gives code 1 and not the 2 of a usage error.
    QTest::newRow("users remove missing")
        << QStringList { "users", "remove", "999" } << 1 << none << "User doesn't exist.";
    QTest::newRow("mode set") << QStringList { "mode", "set", "local-recognition" } << 0 << none
                              << none;
    // Depends on the row before it, which put the simulator into this mode.
    QTest::newRow("mode get") << QStringList { "mode", "get" } << 0 << "^local-recognition\n$"
                              << none;
    QTest::newRow("records months")
        << QStringList { "records", "months" } << 0 << "record_\\d{4}_\\d{2}" << none;
    // Indexes start at 0, so a last line of Index3004 means 3005 records, the same number that
    // families expects in the CSV file.
    QTest::newRow("records export lines") << QStringList { "records", "export", lastMonth() } << 0
                                          << "^Index0: \\(.*\nIndex3004: [^\n]*\n$" << none;
    // Both streams must stay empty, as the rows go to the file; families opens it afterwards and
    // checks its contents.
    QTest::newRow("records export csv to file")
        << QStringList { "records", "export", lastMonth(), "--format", "csv", "-o", csv } << 0
        << none << none;
    // A month without records is no failure: the code is 0, standard output still carries the
    // header row, and the notice goes to standard error, where it cannot mix with the CSV data.
    QTest::newRow("records export of an empty month")
        << QStringList { "records", "export", "2000-01", "--format", "csv" } << 0
        << "^month,index,kind,text1,text2,text3,text4\\r\\n$"
        << "^manovactl: the terminal holds no records for 2000-01\\.\\n$";
    // An output target that exists and is not a regular file must be accepted too.
    QTest::newRow("records export to a device")
        << QStringList { "records", "export", lastMonth(), "-o", "/dev/null" } << 0 << none << none;
    // The pattern has no end anchor, so it checks only how the first line begins, including the
    // order of its members.
    QTest::newRow("records export jsonl")
        << QStringList { "records", "export", lastMonth(), "--format", "jsonl" } << 0
        << "^\\{\"index\":0,\"kind\":\"(Palm|Card)\",\"month\":\"" + lastMonth() << none;
    QTest::newRow("qr add") << QStringList { "qr", "add", "--note", "gate", "--data", "a,\"b\"" }
                            << 0 << none << none;
    // Reads the entry that "qr add" made. The list is tab-separated, so the comma and the quotes
    // in the data come back as they were, without CSV quoting. The group at the start lets the
    // entry stand on any line of the list.
    QTest::newRow("qr list") << QStringList { "qr", "list" } << 0 << "(^|\n)gate\t[^\n]*\ta,\"b\"\n"
                             << none;
    QTest::newRow("config get") << QStringList { "config", "get", "output" } << 0 << "^\\{" << none;
    QTest::newRow("clock set now") << QStringList { "clock", "set", "--now" } << 0 << none << none;
    QTest::newRow("clock get") << QStringList { "clock", "get" } << 0
                               << "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n$" << none;
    // A negative value must be taken as an argument and not as an unknown option; the next row
    // reads it back.
    QTest::newRow("correction set")
        << QStringList { "distance", "correction", "set", "-7" } << 0 << none << none;
    QTest::newRow("correction get")
        << QStringList { "distance", "correction", "get" } << 0 << "^-7\n$" << none;
    QTest::newRow("distance get") << QStringList { "distance", "get" } << 0 << "^\\d+\n$" << none;
    // The output patterns say nothing about the image, so families checks the file's size.
    QTest::newRow("capture raw") << QStringList { "capture", "joint", "-o",
        m_dir.filePath("joint.raw") }
                                 << 0 << none << none;
}

// Checks the exit code first, then both streams against their patterns. Rows that write a file get
// a further check, chosen by the row's tag, so a tag renamed in families_data must be renamed here
// too or that check is silently left out.
void tst_Manovactl::families()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = runCtl(m_sim.port(), args);
    QCOMPARE(r.code, code);
    // Lets ".*" run across line breaks, which patterns such as the one for "help" need, as the
    // texts they look for stand on different lines.
    const auto dotAll = QRegularExpression::DotMatchesEverythingOption;
    // Only the first 400 bytes go into the failure message, as an export can run to thousands of
    // lines.
    QVERIFY2(QRegularExpression(out, dotAll).match(QString::fromUtf8(r.out)).hasMatch(),
        r.out.left(400));
    QVERIFY2(QRegularExpression(err, dotAll).match(QString::fromUtf8(r.err)).hasMatch(),
        r.err.left(400));

    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag == QLatin1String("records export csv to file")) {
        QFile f(m_dir.filePath("month.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Splitting at the line feed leaves the carriage return of each CRLF at the end of its
        // row, hence the "\r" in the header compared below.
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

    // The length is given because a C string would end at the zero byte and leave the array empty,
    // with no kind[0] for csvQuoting to read.
    QTest::newRow("plain") << QByteArray("\x00", 1)
                           << QList<QByteArray> { "7", "12-01", "Ann", "ok" }
                           << QByteArray("2026-12,5,Palm,7,12-01,Ann,ok\r\n");
    // A field with a comma or a quote is put in quotes and each quote inside is doubled. The text
    // that is a single quote thus becomes four: the opening one, the doubled one and the closing
    // one.
    QTest::newRow("comma and quotes")
        << QByteArray("\x01") << QList<QByteArray> { "a,b", "say \"hi\"", "\"", "x" }
        << QByteArray("2026-12,5,Card,\"a,b\",\"say \"\"hi\"\"\",\"\"\"\",x\r\n");
    // Kind 9 has no name, so its field stays empty. The comma in the Chinese text and the line
    // break each make their field quoted, the break itself is kept, and the empty last text leaves
    // a comma right before the CRLF.
    QTest::newRow("chinese and line break")
        << QByteArray("\x09") << QList<QByteArray> { "陈伟", "门,一", "line\nbreak", "" }
        << QByteArray("2026-12,5,,陈伟,\"门,一\",\"line\nbreak\",\r\n");
}

// The row's index and month come from the caller and not from the record's bytes, so the fixed 5
// and 2026-12 appear in each expected row.
void tst_Manovactl::csvQuoting()
{
    QFETCH(QByteArray, kind);
    QFETCH(QList<QByteArray>, texts);
    QFETCH(QByteArray, row);
    const QByteArray r = record(quint8(kind[0]), texts);
    QCOMPARE(ctl::recordtext::csvRow(r.constData(), 5, "2026-12"), row);
}

// Here err is plain text that standard error must contain, not a pattern as in families_data, so
// dots and brackets need no escaping.
void tst_Manovactl::usageErrorSendsNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    QTest::newRow("unknown command") << QStringList { "users", "frob" } << "unknown command";
    QTest::newRow("family without command") << QStringList { "qr" } << "qr needs one of: list";
    QTest::newRow("bad month") << QStringList { "records", "export", "2026-13" } << "bad month";
    // The leading digits are not enough: the whole argument has to be a number, or a slip of the
    // key would remove user 12.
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
    // Reading this device never reaches an end, so the kind of file has to be checked before its
    // contents are read.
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
    // The character takes three bytes in UTF-8, so 11 of them make 33 bytes, as many as the 33
    // letters of the department that is too long below.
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
    // list.cfg is a file, so the path treats a file as a folder and the system's own reason is
    // shown.
    QTest::newRow("document below a file") << QStringList { "config", "get", "vendor", "-o",
        m_dir.filePath("list.cfg/v.cfg") } << "Not a directory";
    QTest::newRow("capture onto a folder")
        << QStringList { "capture", "vein", "-o", m_dir.path() } << "it is a folder";
    // The folder itself can be written to; what is in the way is a folder with the name of one of
    // the files that the command would put there.
    QTest::newRow("remote enrollment onto a folder") << QStringList { "remote-enroll", "fetch",
        "--dir", m_dir.filePath("fetch") } << "remote_img1.raw: it is a folder";
    // usageErrorSendsNothing replaces %taken, in the arguments and in the message, by the port
    // that m_taken holds.
    QTest::newRow("listening port taken") << QStringList { "listen", "--port", "%taken" }
                                          << "cannot listen on port %taken; nothing was sent.";
}

// A plain listener takes the terminal's place, so even a connection that carries no request makes
// the row fail.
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
    // The program has ended by now, so a connection it made would already be waiting in the
    // listener's queue; the 50 ms only give the event time to arrive.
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
    // The pattern asks for any text at all; noTerminal adds that it must not speak of a refusal,
    // since this peer did accept the connection.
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
    // Listening first yields a free port. It is read before close(), after which the server would
    // report 0; closing then makes the connection fail, while a silent peer stays open and never
    // replies.
    const quint16 port = server.serverPort();
    if (!silentPeer)
        server.close();
    QProcess p;
    const Run r
        = runProgram(p, kCtl, { "--host", host, "--port", QString::number(port), "users", "list" });
    QCOMPARE(r.code, 3);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(QRegularExpression(reason).match(QString::fromUtf8(r.err)).hasMatch(), r.err);
    // Applies to the silent peer only; for the other rows the first half is already true.
    QVERIFY2(!silentPeer || !r.err.contains("refused"), r.err);
    // The tool gives up by itself after its 5 s connect time-out, never
    // waiting on: the bound leaves a loaded machine ample time for the
    // program's start, the resolver and the exit.
    QVERIFY2(r.ms < 30000, qPrintable(QString::number(r.ms)));
}

QTEST_GUILESS_MAIN(tst_Manovactl)
