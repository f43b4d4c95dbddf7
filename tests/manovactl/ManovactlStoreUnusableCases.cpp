// tst_ManovactlStore (ManovactlStoreTest.h): what every store command does
// with stores it cannot use, the default store, unusable serial numbers and
// records sync's lines for people and for cron.

#include "ManovactlStoreTest.h"

void tst_ManovactlStore::unusableStoresLoseNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("text file") << QByteArray("first line\nsecond line\n")
                               << "is not a records store (file is not a database";
    // An SQLite database of another program: any table but the store's.
    QTest::newRow("another database") << QByteArray() << "is not a records store";
}

void tst_ManovactlStore::unusableStoresLoseNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString path = f.newStore(QStringLiteral("sqlite"));
    if (content.isEmpty()) {
        QVERIFY(f.exec(path,
            { QStringLiteral("CREATE TABLE notes (note TEXT)"),
                QStringLiteral("INSERT INTO notes VALUES ('keep me')") }));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    auto bytes = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    const QByteArray before = bytes();
    // Nothing listens on the port: the tool must not get as far as connecting.
    const quint16 port = closedPort();
    for (const QStringList& args : { QStringList { "records", "sync", "--db", path },
             QStringList { "records", "query", "--db", path },
             QStringList { "records", "delete", "2026-01", "--if-synced", "--db", path } }) {
        const Run r = ctl(port, args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
    QCOMPARE(bytes(), before);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList({ QFileInfo(path).fileName() + '*' }),
        QStringList { QFileInfo(path).fileName() });
}

void tst_ManovactlStore::readOnlyStoreLosesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("refusal"); // what a sync says
    QTest::addColumn<bool>("readable"); // whether a query reads it all the same
    QTest::newRow("read-only medium") << "sqlite"
                                      << "medium"
                                      << "cannot be written" << true;
    QTest::newRow("file mode 444") << "sqlite"
                                   << "mode"
                                   << "cannot be written" << true;
    QTest::newRow("SELECT-only role") << "postgresql"
                                      << "select"
                                      << "cannot be written" << true;
    QTest::newRow("role without rights") << "postgresql"
                                         << "none"
                                         << "permission denied for table" << false;
}

// A store that this user may read but not write is refused before the
// terminal is asked (exit 2: nothing listens on the port, so a connect would
// be exit 3), and left as it was; one it may not read says what was denied.
void tst_ManovactlStore::readOnlyStoreLosesNothing()
{
    STORE_KIND(f);
    QFETCH(QString, how);
    QFETCH(QString, refusal);
    QFETCH(bool, readable);
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "10" }), qPrintable(sim.errorString()));
    // Root writes any file: its read-only medium is a file system mounted
    // so, and its mode 444 is kept by a manovactl without the capability
    // that overrides it.
    const bool root = ::geteuid() == 0;
    QStringList wrapper;
    if (how == QLatin1String("mode") && root) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("root writes a file of mode 444, and setpriv (util-linux), which runs "
                  "manovactl without that right, is not installed");
        wrapper = QStringList { setpriv, "--bounding-set=-dac_override,-dac_read_search" };
    }
    const QString folder = f.folder() + QStringLiteral("/read-only-") + how;
    QVERIFY(QDir().mkpath(folder));
    const QByteArray mountPoint = folder.toLocal8Bit();
    const bool mounted = how == QLatin1String("medium") && root;
    if (mounted)
        QVERIFY2(
            ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=8m") == 0, strerror(errno));
    QString db = kind == QLatin1String("sqlite") ? folder + QStringLiteral("/records.sqlite")
                                                 : f.newStore(kind);
    QCOMPARE(ctl(sim.port(), { "records", "sync", "--month", monthsAgo(1), "--db", db }).code, 0);
    const StoreFixture::Dump before = f.dump(db);
    const QString role = QStringLiteral("reader_%1").arg(how);
    if (mounted) {
        QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr)
            == 0);
    } else if (how == QLatin1String("medium")) {
        QVERIFY(QFile::setPermissions(db, QFile::ReadOwner)
            && QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else if (how == QLatin1String("mode")) {
        QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        QStringList grants {
            QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, f.postgres().password())
        };
        if (how == QLatin1String("select"))
            grants << QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role);
        QString error;
        QVERIFY2(f.exec(db, grants, &error), qPrintable(error));
        db.replace(
            QRegularExpression(QStringLiteral("://[^@]*@")), QStringLiteral("://%1@").arg(role));
    }

    const Run sync = ctlUnder(wrapper, closedPort(), { "records", "sync", "--db", db });
    QCOMPARE(sync.code, 2);
    QVERIFY2(sync.err.contains(refusal), qPrintable(sync.err));
    QVERIFY2(sync.err.contains(QLatin1String("nothing was asked of the terminal")) || !readable,
        qPrintable(sync.err));
    const Run query = ctlUnder(wrapper, closedPort(), { "records", "query", "--db", db });
    if (readable) {
        QVERIFY2(query.code == 0, qPrintable(query.err));
        QCOMPARE(query.out.count('\n'), 10);
    } else {
        QCOMPARE(query.code, 2);
        QVERIFY2(query.err.contains(QLatin1String("permission denied for table")),
            qPrintable(query.err));
        QVERIFY2(
            !query.err.contains(QLatin1String("there is no records store")), qPrintable(query.err));
    }

    if (mounted) {
        QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT, nullptr) == 0);
    } else if (kind == QLatin1String("sqlite")) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
    } else {
        db.replace(
            QStringLiteral("://%1@").arg(role), QStringLiteral("://%1@").arg(f.postgres().user()));
    }
    QVERIFY(f.dump(db) == before);
    if (mounted)
        QVERIFY(::umount2(mountPoint.constData(), MNT_DETACH) == 0);
}

void tst_ManovactlStore::postgresWithoutAccess_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("nothing listens") << "port";
    QTest::newRow("no password") << "none";
    QTest::newRow("wrong password") << "wrong";
}

void tst_ManovactlStore::postgresWithoutAccess()
{
    QFETCH(QString, how);
    if (!f.hasPostgres())
        QSKIP(qPrintable(f.postgresMissing()));
    QString db = f.newStore(QStringLiteral("postgresql"));
    QProcessEnvironment env = f.environment();
    const QString wrong = QStringLiteral("not-the-password-7781");
    if (how == QLatin1String("port"))
        db.replace(QStringLiteral(":%1/").arg(f.postgres().port()),
            QStringLiteral(":%1/").arg(closedPort()));
    else if (how == QLatin1String("wrong"))
        env.insert(QStringLiteral("PGPASSWORD"), wrong);
    else
        env.remove(QStringLiteral("PGPASSWORD")); // and the home has no ~/.pgpass
    const Run r = ctl(closedPort(), { "records", "sync", "--db", db }, env);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QStringLiteral("cannot open the records store %1: ").arg(db)),
        qPrintable(r.err));
    QVERIFY(!r.err.contains(wrong));
    QVERIFY(!r.err.contains(f.postgres().password()));
}

void tst_ManovactlStore::badDbIsAUsageError_data()
{
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("secret");
    QTest::newRow("no database") << "postgresql://u@127.0.0.1:5432"
                                 << "names no database"
                                 << "";
    QTest::newRow("no host") << "postgresql://u@:5432/db"
                             << "names no host"
                             << "";
    QTest::newRow("bad port") << "postgresql://u@127.0.0.1:99999/db"
                              << "port"
                              << "";
    QTest::newRow("password") << "postgresql://u:s3cret-pw@127.0.0.1/db"
                              << "holds a password"
                              << "s3cret";
    QTest::newRow("password with / and @") << "postgresql://u:s3/cr@t@127.0.0.1/db"
                                           << "holds a password"
                                           << "s3/cr";
    QTest::newRow("parameters") << "postgresql://u@127.0.0.1/db?sslmode=require"
                                << "takes no parameters"
                                << "";
    QTest::newRow("without //") << "postgresql:db"
                                << "postgresql://USER@HOST:PORT/DBNAME"
                                << "";
    QTest::newRow("another server") << "mysql://u:pw@127.0.0.1/db"
                                    << "unknown store \"mysql:\""
                                    << "pw@";
    QTest::newRow("no file") << "sqlite:"
                             << "names no file"
                             << "";
    QTest::newRow("empty") << ""
                           << "names no store"
                           << "";
}

void tst_ManovactlStore::badDbIsAUsageError()
{
    QFETCH(QString, db);
    QFETCH(QString, message);
    QFETCH(QString, secret);
    const Run r = ctl(closedPort(), { "records", "sync", "--db", db });
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QStringLiteral("manovactl: bad --db: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    if (!secret.isEmpty())
        QVERIFY2(!r.err.contains(secret), qPrintable(r.err));
}

void tst_ManovactlStore::mistypedDbMakesNoFolder_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("a path") << "";
    QTest::newRow("sqlite:") << "sqlite:";
}

// Only the default store's folder is made: a --db in a folder that is not
// there is a usage error that names the folder, and makes none.
void tst_ManovactlStore::mistypedDbMakesNoFolder()
{
    QFETCH(QString, prefix);
    const QString missing = f.folder() + QStringLiteral("/recrods");
    const QString folder = missing + QStringLiteral("/site");
    const Run r
        = ctl(closedPort(), { "records", "sync", "--db", prefix + folder + "/records.sqlite" });
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QStringLiteral("the folder %1 does not exist").arg(folder)),
        qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(missing));
}

void tst_ManovactlStore::defaultStoreIsInTheDataFolder()
{
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--records-per-month", "10" }), qPrintable(sim.errorString()));
    const QString home = f.folder() + QStringLiteral("/default-home");
    QProcessEnvironment env = f.environment();
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("HOME"), home);
    const QString path = home + QStringLiteral("/.local/share/Corvane/Manova/records.sqlite");
    QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
    const Run r = ctl(sim.port(), { "records", "sync" }, env);
    QCOMPARE(r.code, 0);
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(f.dump(path).records.size(), 370);
    const Run q = ctl(closedPort(), { "records", "query", "--month", thisMonth() }, env);
    QCOMPARE(q.out.count('\n'), 10);
}

void tst_ManovactlStore::unusableSerialIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("sysInfo");
    QTest::addColumn<QString>("message");
    for (const char* kind : { "sqlite", "postgresql" }) {
        QTest::addRow("%s, no serial number", kind)
            << kind << QByteArray(R"({"dev_name":"RN540","fw_version":"1.0"})")
            << "names no serial number (dev_serial)";
        QTest::addRow("%s, a zero byte", kind)
            << kind << QByteArray(R"({"dev_serial":"12345\u00006789"})")
            << "serial number (dev_serial) \"12345\\u00006789\" is not printable text";
        QTest::addRow("%s, an escape sequence", kind)
            << kind << QByteArray(R"({"dev_serial":"1234\u001b[2J"})")
            << "serial number (dev_serial) \"1234\\u001b[2J\" is not printable text";
        QTest::addRow("%s, a line break", kind)
            << kind << QByteArray(R"({"dev_serial":"1234\n5"})")
            << "serial number (dev_serial) \"1234\\u000a5\" is not printable text";
    }
}

// A terminal whose serial number cannot key its records: refused alike on
// both stores, after the system information alone, nothing stored.
void tst_ManovactlStore::unusableSerialIsRefused()
{
    STORE_KIND(f);
    QFETCH(QByteArray, sysInfo);
    QFETCH(QString, message);
    FakeTerminal terminal;
    terminal.enqueue(FakeTerminal::status(0, sysInfo));
    const QString db = f.newStore(kind);
    const Run r = ctl(terminal.port(), { "records", "sync", "--db", db });
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QChar(0)) && !r.err.contains(QChar(0x1b)), qPrintable(r.err));
    QCOMPARE(terminal.requests().size(), 1);
    QVERIFY(f.dump(db).records.isEmpty());
    QCOMPARE(f.query(db, QStringLiteral("SELECT count(*) FROM terminals")), QStringList { "0" });
}

void tst_ManovactlStore::syncLinesForPeopleAndCron_data()
{
    QTest::addColumn<bool>("onTerminal");
    QTest::addColumn<QStringList>("global");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("pipe") << false << QStringList() << QStringList();
    QTest::newRow("terminal") << true << QStringList() << QStringList();
    QTest::newRow("--quiet on a terminal") << true << QStringList() << QStringList { "--quiet" };
    QTest::newRow("--timestamps") << false << QStringList { "--timestamps" } << QStringList();
}

// A person at a terminal sees the records of the month so far, as records
// export shows them; --quiet leaves the total (and what went wrong);
// --timestamps starts each line with the time in UTC.
void tst_ManovactlStore::syncLinesForPeopleAndCron()
{
    QFETCH(bool, onTerminal);
    QFETCH(QStringList, global);
    QFETCH(QStringList, options);
    SimProcess sim(kSim);
    QVERIFY2(sim.start({ "--record-months", "2", "--records-per-month", "7000" }),
        qPrintable(sim.errorString()));
    const QString db = f.newStore(QStringLiteral("sqlite"));
    const QStringList args = global + QStringList { "records", "sync", "--db", db } + options;
    const Run r = onTerminal ? ctlOnTerminal(sim.port(), args) : ctl(sim.port(), args);
    QVERIFY2(r.code == 0, qPrintable(r.err + QString::fromUtf8(r.out)));
    const QString err = onTerminal ? QString::fromUtf8(r.out) : r.err;
    const bool quiet = options.contains("--quiet");
    const QString month = grouped("%1: 7 000 new, 7 000 stored").arg(thisMonth());
    QCOMPARE(err.contains(month), !quiet);
    QVERIFY2(
        err.contains(grouped("total: 14 000 new, 14 000 stored in 2 months")), qPrintable(err));
    const QString progress
        = QStringLiteral("\rmanovactl: %1: %2 records").arg(thisMonth(), grouped("6 000"));
    QCOMPARE(err.contains(progress), onTerminal && !quiet);
    QCOMPARE(err.contains('\r'), onTerminal); // a terminal's line ends in CR LF
    if (quiet)
        QCOMPARE(err.count('\n'), 1);
    if (!global.isEmpty()) {
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\S"));
        for (const QString& line : err.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    }
}
