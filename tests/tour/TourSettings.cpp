// The tour's steps through the settings and the data, after the users: system
// information, the parameter and device documents, the clock and the TOF
// correction, the factory settings, the access records and the QR codes.

#include "Tour.h"

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>

using namespace tour;

// Reads the system information and keeps the serial number in m_serial, which factorySettings()
// later compares with the new one; this step therefore has to run before that one.
void tst_Tour::getSettings()
{
    click("getSysInfoBtn");
    const QStringList lines = take();
    QVERIFY(lines.contains("System info acquiring succeeded."));
    // after() returns an empty string both for a missing line and for a label without a value, so
    // one check covers both.
    for (const char* prefix :
        { "Device Name：", "Device Serial Number：", "Firmware Version：", "MAC Address：" })
        QVERIFY2(!after(lines, prefix).isEmpty(), prefix);
    QVERIFY(lines.contains("System User Volume：5000"));
    m_serial = after(lines, "Device Serial Number：");
}

// One row for each of the two configuration dialogs, which go through the same steps in
// configDocuments(). The order within `buttons` and `texts` matters, because the test picks them
// by index.
void tst_Tour::configDocuments_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("buttons"); // Load, Set, Export, Import
    QTest::addColumn<QString>("group"); // holds the one spin box typed into
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QStringList>("texts"); // loaded, issued, saved

    QTest::newRow("parameter setting")
        << "sysCfgBtn" << QStringList { "getBtn", "setBtn", "exportBtn", "importBtn" }
        << "palmGroup"
        << "rn540_output.cfg"
        << "recg info block"
        << "max palm fail cnt"
        << QStringList { "Cfg file loaded：", "Cfg data issued.", "File save to " };
    QTest::newRow("device info") << "devCfgBtn"
                                 << QStringList { "getCfgBtn", "setCfgBtn", "exportVendorJsonBtn",
                                        "importVendorJsonBtn" }
                                 << "devInfoGroup"
                                 << "rn540_vendor.cfg"
                                 << "dev info"
                                 << "sound volume"
                                 << QStringList { "cfg file loaded：", "Cfg data issued",
                                        "File saved to " };
}

void tst_Tour::configDocuments()
{
    QFETCH(QString, button);
    QFETCH(QStringList, buttons);
    QFETCH(QString, group);
    QFETCH(QString, file);
    QFETCH(QString, block);
    QFETCH(QString, member);
    QFETCH(QStringList, texts);
    const QString exported = wrote(appDir() + '/' + file);
    const QString edited = m_work.filePath(file);
    // Two different values, so that the field at the end tells the imported document from the one
    // Set sent.
    constexpr int kSet = 7, kImported = 9;

    // Load, Export, one field typed and Set, Export again, an edited copy of
    // the export imported, Load again.
    QByteArray original, afterSet;
    // Filled inside the dialog and checked after it has closed, when the hint log is complete too.
    int shownAfterImport = 0;
    withDialog(button.toLatin1().constData(), [&](QWidget* dlg) {
        auto* field
            = testutil::child<QGroupBox>(dlg, group.toLatin1().constData())->findChild<QSpinBox*>();
        auto pressNth = [&](int n) { testutil::click(dlg, buttons.at(n).toLatin1().constData()); };
        // The field can be typed into only after Load, so the disabled state is checked before the
        // first press.
        QVERIFY(field && !field->isEnabled());
        pressNth(0);
        QVERIFY(field->isEnabled());
        pressNth(2);
        original = readAll(exported);
        type(field, QString::number(kSet));
        pressNth(1);
        pressNth(2);
        afterSet = readAll(exported);
        QVERIFY(writeAll(edited, withMember(afterSet, block, member, kImported)));
        // Armed before the press on Import, because that click does not return while the file
        // dialog is open.
        answerNestedModal([&](QWidget* w) { chooseFile(w, edited); });
        pressNth(3);
        pressNth(0);
        shownAfterImport = field->value();
    });

    const QStringList lines = take();
    // Load was pressed twice, before and after the import, so its line has to appear exactly
    // twice.
    QCOMPARE(lines.filter(texts.at(0)).size(), 2);
    QVERIFY(after(lines, texts.at(0)).toInt() > 0);
    QVERIFY(lines.contains(texts.at(1)));
    // Both exports went to the same path; the second replaced the first, which `original` had
    // already read.
    QCOMPARE(lines.filter(texts.at(2)),
        (QStringList { texts.at(2) + exported, texts.at(2) + exported }));
    // The case matters: the filter skips "Cfg file loaded：" with its small f. The import reads the
    // edited copy, whose size is compared with the export's; changing 7 to 9 keeps the number of
    // digits.
    QCOMPARE(
        lines.filter("File loaded：").last(), "File loaded：" + QString::number(afterSet.size()));
    QVERIFY(lines.contains("Cfg file issued."));
    // Set changed that one member and kept every other as loaded; Load shows
    // what Import sent.
    QVERIFY2(
        sameDocument(afterSet, withMember(original, block, member, kSet)), afterSet.constData());
    QCOMPARE(shownAfterImport, kImported);
}

void tst_Tour::clockAndCorrection()
{
    withDialog("devCfgBtn", [](QWidget* dlg) {
        testutil::click(dlg, "setRtcBtn");
        testutil::click(dlg, "getRtcBtn");
        testutil::click(dlg, "getTofBiasBtn");
        // Answers the prompt that the next click opens, so it has to be armed first.
        answerNestedModal([](QWidget* w) { answerInput(w, "12"); });
        testutil::click(dlg, "calibTofBtn");
        testutil::click(dlg, "getTofBiasBtn");
    });
    const QStringList lines = take();
    QCOMPARE(lines.value(0), QString("RTC time set succeeded."));
    // The clock was just set from this machine's.
    const QString rtc = after(lines, "RTC time：");
    // The single letters take numbers without leading zeros, such as 2024-1-5 8:3:9.
    const QDateTime clock = QDateTime::fromString(rtc, "yyyy-M-d h:m:s");
    // The minute leaves room for the time between setting the clock and this check.
    QVERIFY2(
        clock.isValid() && qAbs(clock.secsTo(QDateTime::currentDateTime())) < 60, qPrintable(rtc));
    // The first two lines belong to the clock. The rest is compared as a whole: the correction
    // reads 0, is set to the typed 12 and reads 12 again, with no further line after it.
    QCOMPARE(lines.mid(2),
        (QStringList {
            "TOF corrected value：0", "TOF bias corrected.", "TOF corrected value：12" }));
}

void tst_Tour::factorySettings()
{
    // A refused key first. The whole log is compared, so nothing but the refusal may have been
    // written.
    answerModal([](QWidget* w) { answerInput(w, "qowarp85"); });
    click("manuCfgBtn");
    QCOMPARE(take(), QStringList { "Wrong secret key." });

    QString serial;
    // Two answers for one click: the first takes the key prompt, the second the settings window
    // that follows it. They are used in the order in which they are armed.
    answerModal([](QWidget* w) {
        QCOMPARE(w->findChild<QLineEdit*>()->echoMode(), QLineEdit::Password);
        answerInput(w, "qowarp852");
    });
    answerModal([&](QWidget* dlg) {
        QCOMPARE(dlg->windowTitle(), QString("System Settings"));
        QVERIFY(!dlg->parentWidget()); // a window of its own
        testutil::click(dlg, "randomSerialBtn");
        // Read before it is sent, to compare it with what the terminal reports afterwards.
        serial = testutil::child<QLineEdit>(dlg, "serialEdit")->text();
        testutil::click(dlg, "setSerialBtn");
    });
    click("manuCfgBtn");
    QCOMPARE(take(), QStringList { "Serial number set succeded." });
    QCOMPARE(serial.size(), 15);
    QVERIFY(serial != m_serial);

    // Asks the terminal again, so that the new number is checked where it was stored and not only
    // in the dialog.
    click("getSysInfoBtn");
    QCOMPARE(after(take(), "Device Serial Number："), serial);
}

void tst_Tour::accessRecords()
{
    // The month before the current one; in January this is December of the previous year, so year
    // and month are both taken from this date.
    const QDate month = QDate::currentDate().addMonths(-1);
    const QString exported
        = wrote(appDir() + QString("/record_%1_%2.txt").arg(month.year()).arg(month.month()));
    withDialog("recordBtn", [&](QWidget* dlg) {
        testutil::child<QDateEdit>(dlg, "monthEdit")->setDate(month);
        testutil::click(dlg, "getRecordFilesBtn");
        testutil::click(dlg, "readRecordBtn");
        testutil::click(dlg, "exportRecordBtn");
    });
    const QStringList lines = take();
    QVERIFY(!after(lines, "Data loaded：").isEmpty());
    // The terminal's file name has a two-digit month and the exported one does not: March 2024
    // gives record_2024_03.dat and record_2024_3.txt.
    QVERIFY(lines.contains(
        QString("record_%1_%2.dat").arg(month.year()).arg(month.month(), 2, 10, QChar('0'))));
    QVERIFY(lines.contains("Record loaded：3000")); // one page on screen
    QVERIFY(lines.contains(QString("Record loaded：%1").arg(kRecordsPerMonth)));
    QCOMPARE(lines.last(), "Record data saved to " + exported);

    // The whole month in the file, in index order; the page shown matches it.
    const QStringList file = QString::fromUtf8(readAll(exported)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(file.size(), kRecordsPerMonth);
    // The first and last record and the two on either side of the page boundary, where a record
    // lost or repeated between pages would shift the index.
    for (int i : { 0, 2999, 3000, kRecordsPerMonth - 1 })
        QVERIFY2(file.at(i).startsWith(QString("Index%1: (").arg(i)), qPrintable(file.at(i)));
    // The page holds records 0 to 2999, so its last 100 are 2900 to 2999 and 2899 is the first one
    // left out.
    QVERIFY(lines.contains(file.at(2999)));
    QVERIFY(lines.contains(file.at(2900)));
    QVERIFY(!lines.contains(file.at(2899))); // only the last 100 of a page are shown
}

void tst_Tour::qrCodes()
{
    withDialog("qrcodeBtn", [](QWidget* dlg) {
        // A fixed start, so that the period in the log can be compared as text; five years later
        // is 2029-01-01 08:00:00.
        const QDateTime start(QDate(2024, 1, 1), QTime(8, 0, 0));
        auto add = [&](const QString& note, const QString& data) {
            type(testutil::child<QLineEdit>(dlg, "qr_note_line"), note);
            type(testutil::child<QLineEdit>(dlg, "qr_data_line"), data);
            testutil::child<QDateTimeEdit>(dlg, "start_time_edit")->setDateTime(start);
            testutil::child<QDateTimeEdit>(dlg, "end_time_edit")->setDateTime(start.addYears(5));
            testutil::click(dlg, "add_btn");
        };
        add("door-a", "QR-A-1");
        add("door-b", "QR-B-2");
        add("door-c", "QR-C-3");
        testutil::click(dlg, "readBtn");
        // One code is deleted by its note and another by its data, so only door-c is left for the
        // second read.
        answerNestedModal([](QWidget* w) { answerInput(w, "door-a"); });
        testutil::click(dlg, "del_by_note_btn");
        answerNestedModal([](QWidget* w) { answerInput(w, "QR-B-2"); });
        testutil::click(dlg, "del_by_data_btn");
        testutil::click(dlg, "readBtn");
        // Clearing asks for confirmation in a message box, which is answered with Yes.
        answerNestedModal([](QWidget* w) {
            QTest::mouseClick(
                qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes), Qt::LeftButton);
        });
        testutil::click(dlg, "clear_btn");
        testutil::click(dlg, "readBtn");
    });
    const QStringList lines = take();
    QCOMPARE(lines.filter("QR code added.").size(), 3);
    // The three reads find 3 codes, 1 after the two deletions and 0 after clearing.
    QCOMPARE(lines.filter(QRegularExpression("^QR code record count：")),
        (QStringList {
            "QR code record count：3", "QR code record count：1", "QR code record count：0" }));
    // The terminal shows each period as it was set.
    const QString period = "[2024-01-01 08:00:00 2029-01-01 08:00:00]: ";
    // The first read lists three codes, the second door-c alone and the third none, which makes
    // four lines with door-c twice.
    QCOMPARE(lines.filter(QRegularExpression("^\\[door-")),
        (QStringList { "[door-a]" + period + "QR-A-1", "[door-b]" + period + "QR-B-2",
            "[door-c]" + period + "QR-C-3", "[door-c]" + period + "QR-C-3" }));
    QCOMPARE(lines.filter("QR code deleted.").size(), 2);
    QVERIFY(lines.contains("QR code data cleared."));
}
