// The factory access code as stored: only a salted digest, the default until
// changed, an exact comparison.

#include "accesscode/AccessCode.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Runs AccessCode over a fresh ini file in a temporary directory for each case. The first test
// sets and compares codes, the second reads the raw file back to see what reached the disk, and
// the third plants broken values under the settings key directly. An AccessCode is rebuilt over
// the same QSettings between steps, so what it knows has to come from the settings and not from
// the object.
class tst_AccessCode : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the rows by name: matches_data() fills the table and matches() runs once per
    // row, so the two must be renamed together.
    void matches_data();
    void matches();
    void storesOnlyASaltedDigest();
    void malformedSettingDenies();
};

void tst_AccessCode::matches_data()
{
    QTest::addColumn<QString>("stored"); // null: the default
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("match");
    QTest::newRow("default") << QString() << "qowarp852" << true;
    QTest::newRow("default, wrong") << QString() << "qowarp85" << false;
    QTest::newRow("default, empty") << QString() << "" << false;
    QTest::newRow("default, other case") << QString() << "Qowarp852" << false;
    QTest::newRow("changed") << "Fábrica 7"
                             << "Fábrica 7" << true;
    QTest::newRow("changed, default no more") << "Fábrica 7"
                                              << "qowarp852" << false;
    QTest::newRow("changed, leading space") << "Fábrica 7"
                                            << " Fábrica 7" << false;
}

void tst_AccessCode::matches()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, match);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    AccessCode code(&settings);
    // A null text leaves the key unwritten, so these rows exercise the built-in default rather
    // than a stored digest of it.
    if (!stored.isNull())
        code.set(stored);
    QCOMPARE(code.matches(typed), match);
    // Resetting must bring the default back even in rows that stored another code.
    code.reset();
    QCOMPARE(code.matches("qowarp852"), true);
}

void tst_AccessCode::storesOnlyASaltedDigest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    QString first;
    {
        // The inner scope matters: destroying the QSettings writes its pending changes, so the
        // file opened below holds the digest.
        QSettings settings(path, QSettings::IniFormat);
        AccessCode(&settings).set("secret-one");
        first = settings.value(AccessCode::kKey).toString();
        AccessCode(&settings).set("secret-one");
        // A fresh salt each time: the same code is not stored the same way twice.
        QVERIFY(settings.value(AccessCode::kKey).toString() != first);
        QVERIFY(AccessCode(&settings).matches("secret-one"));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.contains("pbkdf2-sha256$20000$"));
    // Searches the raw bytes for the code as typed and in two reversible encodings, which a digest
    // must not contain.
    for (const QByteArray& form : { QByteArray("secret-one"), QByteArray("secret-one").toBase64(),
             QByteArray("secret-one").toHex() })
        QVERIFY2(!content.contains(form), content.constData());
}

void tst_AccessCode::malformedSettingDenies()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    // Each value breaks the stored form differently, such as the bare default code or "x" where
    // the iteration count belongs. A key that is present but unreadable must deny, and not fall
    // back to the default.
    for (const char* value : { "qowarp852", "pbkdf2-sha256$x$AAAA$AAAA", "", "md5$1$a$b" }) {
        settings.setValue(AccessCode::kKey, value);
        QVERIFY2(!AccessCode(&settings).matches("qowarp852"), value);
    }
}

QTEST_APPLESS_MAIN(tst_AccessCode)
#include "tst_AccessCode.moc"
