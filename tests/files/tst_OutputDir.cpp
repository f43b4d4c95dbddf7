// Where the tool's files go: beside the program when that folder can be
// written, else the user's data folder, made with img and remote.
#include "files/OutputDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class tst_OutputDir : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void folderForProgram_data();
    void folderForProgram();
    void runningProgramWritesBesideItself();

private:
    QString dataDir() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    QTemporaryDir m_tmp;
};

void tst_OutputDir::initTestCase()
{
    QCoreApplication::setOrganizationName("Corvane");
    QCoreApplication::setApplicationName("Manova");
    // The user's real data folder stays out of it.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_tmp.isValid());
}

void tst_OutputDir::init()
{
    QVERIFY(!dataDir().isEmpty());
    QDir(dataDir()).removeRecursively();
}

void tst_OutputDir::cleanupTestCase()
{
    QDir(dataDir()).removeRecursively();
}

void tst_OutputDir::folderForProgram_data()
{
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<bool>("beside"); // the program's folder is used

    QTest::newRow("writable") << m_tmp.path() << true;
    QTest::newRow("missing") << m_tmp.path() + "/gone" << false;
    // Not writable, whoever runs the test (root included).
    QTest::newRow("not writable") << "/proc" << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_OutputDir::folderForProgram()
{
    QFETCH(QString, programDir);
    QFETCH(bool, beside);

    const QString dir = files::outputdir::pathFor(programDir);
    if (beside) {
        QCOMPARE(dir, programDir);
        // Beside the program the folders stay the operator's to make.
        QVERIFY(!QFileInfo::exists(programDir + "/img"));
        QVERIFY(!QFileInfo::exists(programDir + "/remote"));
        QVERIFY(!QFileInfo::exists(dataDir()));
        QCOMPARE(QDir(programDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        return;
    }
    QCOMPARE(dir, dataDir());
    QVERIFY(QDir::isAbsolutePath(dir));
    QVERIFY(QFileInfo(dir + "/img").isDir());
    QVERIFY(QFileInfo(dir + "/remote").isDir());
    // A file can be written there, and a second call finds the same folder.
    QFile file(dir + "/remote/remote_feat.bin");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(files::outputdir::pathFor(programDir), dir);
}

void tst_OutputDir::runningProgramWritesBesideItself()
{
    // The build folder is writable, as the demo's is.
    QCOMPARE(files::outputdir::path(), QCoreApplication::applicationDirPath());
}

QTEST_MAIN(tst_OutputDir)
#include "tst_OutputDir.moc"
