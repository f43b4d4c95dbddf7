// The User Operation panel: Enroll Palm with the preview it stops and starts,
// the mode buttons, the user list, removing users and the feature import.

#include "Modal.h"
#include "PanelFixture.h"
#include "wire/LineBounds.h"

#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace panelstest;

// Drives the user operations of a connected main window and checks the frames that reach a
// scripted terminal, the lines in the hint log and the state of the mode combo and preview
// toggles. init() opens a connection through m_w for each row of test data and cleanup() closes
// it. Replies are queued first and used up in the order of the requests, so a stray request would
// take a reply meant for another. Dialog answers are also set before the click, and one left over
// fails the row.
class tst_UserOpPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void enrollPalm_data();
    void enrollPalm();
    void modeButtons_data();
    void modeButtons();
    void workModeNames_data();
    void workModeNames();
    void userList();
    void userListFloods_data();
    void userListFloods();
    void removeById_data();
    void removeById();
    void importFeatures_data();
    void importFeatures();
    void importFeaturesRefusesWhatIsNotAFile_data();
    void importFeaturesRefusesWhatIsNotAFile();

private:
    ConnectedWindow m_w;
};

void tst_UserOpPanel::init()
{
    QVERIFY(m_w.open());
}

void tst_UserOpPanel::cleanup()
{
    // Closing comes first because a failed QCOMPARE returns at once and would skip it.
    m_w.close();
    QCOMPARE(testutil::pendingModalAnswers(), 0);
}

void tst_UserOpPanel::enrollPalm_data()
{
    QTest::addColumn<QString>("before"); // the toggle clicked first, if any
    QTest::addColumn<bool>("accepted");
    // In these rows irCaption depends on the terminal's answer alone, and rgbCaption on the toggle
    // clicked beforehand alone: with palmprint running it stays "Stop Collecting" whether or not
    // the enrolment is accepted.
    QTest::addColumn<QString>("irCaption");
    QTest::addColumn<QString>("rgbCaption");

    QTest::newRow("idle, accepted") << "" << true << "stop collecting"
                                    << "Palmprint Preview";
    QTest::newRow("idle, refused") << "" << false << "palm vein preview"
                                   << "Palmprint Preview";
    QTest::newRow("palm vein running, accepted") << "showIrBtn" << true << "stop collecting"
                                                 << "Palmprint Preview";
    QTest::newRow("palmprint running, accepted") << "showRgbBtn" << true << "stop collecting"
                                                 << "Stop Collecting";
    QTest::newRow("palmprint running, refused") << "showRgbBtn" << false << "palm vein preview"
                                                << "Stop Collecting";
}

void tst_UserOpPanel::enrollPalm()
{
    QFETCH(QString, before);
    QFETCH(bool, accepted);
    QFETCH(QString, irCaption);
    QFETCH(QString, rgbCaption);

    // 300 is 12c in hex and ends the expected frame: eac5, length 000006, command 04, mode 01,
    // then the ID in four bytes, high byte first.
    m_w.child<QSpinBox>("userIdSpin")->setValue(300);
    // The status answers the enrol command, the raw reply the first request of the preview that
    // starts once enrolment is accepted. After a refusal the second reply stays unused.
    m_w.term->enqueue(FakeTerminal::status(accepted ? 0 : 21));
    m_w.term->enqueue(rawReply(pattern(4), true));
    if (!before.isEmpty())
        m_w.click(before.toLatin1());
    m_w.click("enrollBtn");

    // The running preview was stopped before the command went out.
    QCOMPARE(m_w.term->requests().first(), QByteArray::fromHex("eac500000604010000012c"));
    QCOMPARE(m_w.child<QComboBox>("workModeCombo")->currentIndex(), 1);
    QCOMPARE(m_w.button("showIrBtn")->text(), irCaption);
    QCOMPARE(m_w.button("showRgbBtn")->text(), rgbCaption);
    if (accepted) {
        QCOMPARE(m_w.lines(),
            QStringList { "The input instruction has been sent successfully. Please complete the "
                          "input process according to the prompts." });
        QVERIFY(!ownEnabled(m_w.button("showRgbBtn")));
        QVERIFY(ownEnabled(m_w.button("showIrBtn")));
        // The preview sends its requests from the event loop, so its command 02 has to be waited
        // for. It comes second, after the enrol command 04.
        QTRY_VERIFY_WITH_TIMEOUT(m_w.codes().size() >= 2, 5000);
        QCOMPARE(m_w.codes()[1], 0x02);
    } else {
        QCOMPARE(m_w.lines(), (QStringList { "User ID doesn't exist.", "Enrollment failed." }));
        for (const char* t : { "showRgbBtn", "showIrBtn", "showMixBtn", "getTofDistBtn" })
            QVERIFY(ownEnabled(m_w.button(t)));
        // Leaves time for a preview that should not have started to show itself; the enrol command
        // must remain the only one sent.
        QTest::qWait(100);
        QCOMPARE(m_w.codes(), QList<int> { 0x04 });
    }
}

void tst_UserOpPanel::modeButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("comboIndex");
    QTest::addColumn<QString>("line");

    // Both frames carry command 04 with a length of 2: the command byte and the mode, 03 for
    // recognition and 00 for empty.
    const QByteArray recognition = QByteArray::fromHex("eac50000020403");
    const QByteArray empty = QByteArray::fromHex("eac50000020400");
    // comboIndex is the same for success and refusal, as the combo follows the button and not the
    // answer. Its positions are not mode numbers: recognition is mode 3 but index 2.
    QTest::newRow("verify ok") << "recgBtn" << 0 << recognition << 2
                               << "The device has entered recognition mode.";
    QTest::newRow("verify refused") << "recgBtn" << 7 << recognition << 2 << "Fail to set mode.";
    QTest::newRow("empty ok") << "idealBtn" << 0 << empty << 0 << "Instruction sending succeeded.";
    QTest::newRow("empty refused")
        << "idealBtn" << 7 << empty << 0 << "Instruction sending failed.";
}

void tst_UserOpPanel::modeButtons()
{
    QFETCH(QString, button);
    QFETCH(int, status);
    QFETCH(QByteArray, request);
    QFETCH(int, comboIndex);
    QFETCH(QString, line);
    // Starts from an entry that no row expects, so the combo must really move for the row to pass.
    m_w.child<QComboBox>("workModeCombo")->setCurrentIndex(3);
    m_w.term->enqueue(FakeTerminal::status(quint8(status)));
    m_w.click(button.toLatin1());
    QCOMPARE(m_w.term->requests(), QList<QByteArray> { request });
    QCOMPARE(m_w.child<QComboBox>("workModeCombo")->currentIndex(), comboIndex);
    QCOMPARE(m_w.lines().last(), line);
}

void tst_UserOpPanel::workModeNames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "Empty";
    QTest::newRow("1") << 1 << "Enroll";
    QTest::newRow("2") << 2 << "other mode";
    QTest::newRow("3") << 3 << "Local Recognition";
    QTest::newRow("4") << 4 << "Remote Recognition";
    QTest::newRow("6") << 6 << "other mode";
}

void tst_UserOpPanel::workModeNames()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    // The reply's payload is a single byte, the mode itself, with no status in front of it.
    m_w.term->enqueue(FakeTerminal::frame(QByteArray(1, char(mode))));
    m_w.window->getModeBtnClickAct(); // its button sits in the Settings panel
    QCOMPARE(m_w.lines(), QStringList { "Current mode：" + name });
    // Asking for the mode only reports it: the combo stays at its first entry, even for mode 4.
    QCOMPARE(m_w.child<QComboBox>("workModeCombo")->currentIndex(), 0);
}

void tst_UserOpPanel::userList()
{
    // The feature count shown is vein_cnt plus print_cnt, here 2 + 1 = 3. card_id does not appear
    // in the line, and markup in the name must come out as plain text.
    const QByteArray doc = R"({"user_list":[{"id":7,"card_id":123,"user_name":"<i>Ann</i>",)"
                           R"("vein_cnt":2,"print_cnt":1}]})";
    m_w.term->enqueue(FakeTerminal::status(0, doc));
    m_w.click("getUserListBtn");
    QCOMPARE(m_w.lines(),
        (QStringList { QString("The loaded data count：%1").arg(doc.size() + 1),
            QString("Data reading succeeded：%1").arg(doc.size()), "User count：1",
            "UID:7, username: <i>Ann</i>, feature count:3" }));

    m_w.log()->clear();
    m_w.term->enqueue(FakeTerminal::status(0, "not json"));
    m_w.click("getUserListBtn");
    QCOMPARE(m_w.lines().last(), QString("JSON parsing failed."));
}

// What a hostile terminal sends in one user list is shown bounded, with what
// was left out, and the next command is answered.
void tst_UserOpPanel::userListFloods_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<int>("lines"); // after "Data reading succeeded"
    QTest::addColumn<QString>("last");

    // One 0 here and 214999 from the loop make 215000 entries. They give a user count, 20000 entry
    // lines and a note on the remaining 215000 - 20000 = 195000. The entries are bare numbers
    // instead of objects and still take a line each.
    QByteArray many = R"({"user_list":[0)";
    for (int i = 1; i < 215000; ++i)
        many += ",0";
    QTest::newRow("215 000 entries")
        << many + "]}" << 1 + wire::kEntryLimit + 1
        << "195000 more entries were left out; only the first 20000 are shown.";
    // The full line would be 17 characters of head, 262144 of name and 17 of ", feature count:0",
    // 262178 in all; the note gives that number less wire::kLineLimit. The document has no feature
    // counts, and they read as 0.
    const int name = 256 * 1024;
    const QString head = "UID:1, username: ";
    QTest::newRow("256 KiB user name")
        << R"({"user_list":[{"id":1,"user_name":")" + QByteArray(name, 'n') + R"("}]})" << 2
        << head + QString(wire::kLineLimit - head.size(), 'n')
            + QString(" … [%1 more characters not shown]")
                  .arg(head.size() + name + 17 - wire::kLineLimit);
}

void tst_UserOpPanel::userListFloods()
{
    QFETCH(QByteArray, doc);
    QFETCH(int, lines);
    QFETCH(QString, last);

    m_w.term->enqueue(FakeTerminal::status(0, doc));
    m_w.click("getUserListBtn");
    const QStringList shown = m_w.lines();
    QCOMPARE(shown.size(), 2 + lines);
    QCOMPARE(shown.at(1), QString("Data reading succeeded：%1").arg(doc.size()));
    QCOMPARE(shown.last(), last);

    m_w.term->enqueue(FakeTerminal::frame(QByteArray(1, '\0')));
    m_w.window->getModeBtnClickAct();
    QCOMPARE(m_w.lines().last(), QString("Current mode：Empty"));
}

void tst_UserOpPanel::removeById_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("id"); // 0: the input dialog is cancelled
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("line");
    // 65536 is the top of the dialog's range and the first ID that needs a third byte, hence
    // 00010000 at the end of the frame.
    QTest::newRow("remove user") << "delUserBtn" << 65536
                                 << QByteArray::fromHex("eac50000053100010000")
                                 << "User deleted successfully:65536";
    QTest::newRow("remove features")
        << "clearUserFeatBtn" << 42 << QByteArray::fromHex("eac5000005340000002a")
        << "User features deleted successfully:42";
    QTest::newRow("cancelled") << "delUserBtn" << 0 << QByteArray() << "";
}

void tst_UserOpPanel::removeById()
{
    QFETCH(QString, button);
    QFETCH(int, id);
    QFETCH(QByteArray, request);
    QFETCH(QString, line);
    m_w.child<QSpinBox>("userIdSpin")->setValue(5); // not the ID that is sent
    m_w.term->enqueue(FakeTerminal::status(0));
    testutil::whenModal([id](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        // A dialog of another kind is closed too, so that the click returns and the checks after
        // it fail, where the test would otherwise hang.
        if (!input || id == 0) {
            w->close();
            return;
        }
        QCOMPARE(input->intMinimum(), 1);
        QCOMPARE(input->intMaximum(), 65536);
        QCOMPARE(input->intValue(), 1);
        input->setIntValue(id);
        input->accept();
    });
    m_w.click(button.toLatin1());
    if (id == 0) {
        QVERIFY(m_w.lines().isEmpty());
        QVERIFY(m_w.term->requests().isEmpty());
        return;
    }
    QCOMPARE(m_w.term->requests(), QList<QByteArray> { request });
    QCOMPARE(m_w.lines(), QStringList { line });
}

void tst_UserOpPanel::importFeatures_data()
{
    QTest::addColumn<int>("size"); // -1: the file dialog is cancelled
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("exact") << 10240 << QStringList { "Feature file importing succeeded." };
    QTest::newRow("one short") << 10239 << QStringList { "Wrong format of feature file." };
    QTest::newRow("one long") << 10241 << QStringList { "Wrong format of feature file." };
    QTest::newRow("cancelled") << -1 << QStringList {};
}

void tst_UserOpPanel::importFeatures()
{
    QFETCH(int, size);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath("feat.bin");
    // The cancelled row has size -1, which becomes an empty file that is never offered to the
    // dialog.
    QByteArray features(qMax(size, 0), Qt::Uninitialized);
    // As 13 is odd, the bytes run through all 256 values before they repeat: byte 20 is 260 - 256
    // = 4. Features sent with a small shift would therefore not compare equal.
    for (int i = 0; i < features.size(); ++i)
        features[i] = char(i * 13);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(features);
    file.close();

    m_w.child<QSpinBox>("userIdSpin")->setValue(9);
    m_w.term->enqueue(FakeTerminal::status(0));
    testutil::answerFileDialog(size < 0 ? QString() : path);
    m_w.click("importFeatureBtn");
    QCOMPARE(m_w.lines(), lines);
    if (size != 10240) {
        QVERIFY(m_w.term->requests().isEmpty());
        return;
    }
    // value(0) gives an empty array when nothing was sent, so the size check fails cleanly where
    // first() would read from an empty list.
    const QByteArray sent = m_w.term->requests().value(0);
    // 11 bytes come before the 10240 of features. The length field 002806 is 10246 and covers what
    // follows it: command 2a, five bytes that end in user ID 9, and the features.
    QCOMPARE(sent.size(), 10251);
    QCOMPARE(sent.left(11), QByteArray::fromHex("eac50028062a0000000009"));
    QVERIFY(sent.mid(11) == features);
}

void tst_UserOpPanel::importFeaturesRefusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    // An empty pipe would block the window until something writes to it.
    QTest::newRow("pipe") << "pipe";
    // Reading /dev/zero never reaches an end, so a size check made after reading the whole file
    // would not be reached.
    QTest::newRow("device") << "device";
}

void tst_UserOpPanel::importFeaturesRefusesWhatIsNotAFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath("feat.bin");
    if (kind == "pipe")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        path = "/dev/zero";

    testutil::answerFileDialog(path);
    m_w.click("importFeatureBtn");
    QCOMPARE(m_w.lines(),
        QStringList { QString("%1 is not a regular file (a folder, a device or a pipe); nothing "
                              "was sent.")
                          .arg(path) });
    QVERIFY(m_w.term->requests().isEmpty());
}

QTEST_MAIN(tst_UserOpPanel)
#include "tst_UserOpPanel.moc"
