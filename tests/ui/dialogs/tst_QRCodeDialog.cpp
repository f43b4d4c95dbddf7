// The QR-code dialog against the scripted terminal: its form, Add with its
// checks and record bytes, Load QR List's lines, removal by note and by data
// with the 32-byte key limit, and Clear behind its question.

#include "FakeTerminal.h"
#include "Modal.h"
#include "TestUtil.h"
#include "link/CmdClient.h"
#include "ui/dialogs/QRCodeDialog.h"
#include "ui/hintlog/HintLog.h"
#include "wire/LineBounds.h"

#include <QDateTimeEdit>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <memory>

// Fills in the form or answers the dialog's modal windows, then compares the log with the exact
// bytes that the scripted terminal received. Where a request is expected, its reply is queued
// before the click; where the dialog should refuse or the user cancels, nothing is queued and no
// request may arrive. Two limits run through the tests: text is measured in UTF-8 bytes rather
// than characters, and keys and record fields are padded with zero bytes to a fixed width. Each
// data row starts with a new terminal, client and dialog from init().
class tst_QRCodeDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void form();
    void addChecks_data();
    void addChecks();
    void addSendsRecord();
    void loadList_data();
    void loadList();
    void removeByKey_data();
    void removeByKey();
    void clearAsksFirst_data();
    void clearAsksFirst();

private:
    template <typename T> T* child(const char* name) const
    {
        return testutil::child<T>(m_dlg.get(), name);
    }
    void click(const char* name) { testutil::click(m_dlg.get(), name); }
    QStringList log() const { return testutil::lines(m_hint.get()); }
    void fill(
        const QString& note, const QString& data, const QDateTime& start, const QDateTime& end)
    {
        // The line edits cut text at their maximum length in characters, so tests that go over a
        // byte limit use three-byte characters.
        child<QLineEdit>("qr_note_line")->setText(note);
        child<QLineEdit>("qr_data_line")->setText(data);
        child<QDateTimeEdit>("start_time_edit")->setDateTime(start);
        child<QDateTimeEdit>("end_time_edit")->setDateTime(end);
    }

    std::unique_ptr<QTextEdit> m_hint;
    std::unique_ptr<FakeTerminal> m_term;
    std::unique_ptr<CmdClient> m_client;
    // Declared last and so destroyed first: it holds pointers to the client and the log.
    std::unique_ptr<QRCodeDialog> m_dlg;
};

void tst_QRCodeDialog::init()
{
    m_hint = std::make_unique<QTextEdit>();
    m_term = std::make_unique<FakeTerminal>();
    m_client = std::make_unique<CmdClient>();
    hintlog::attach(m_client.get(), &CmdClient::hintLine, m_hint.get());
    QVERIFY(m_client->connectDevice("127.0.0.1", m_term->port()));
    m_dlg = std::make_unique<QRCodeDialog>(m_client.get(), m_hint.get(), nullptr);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    // Removes the lines logged while connecting; the tests compare the whole log.
    m_hint->clear();
    // The client's connection can be complete before the terminal has accepted it, so this runs
    // the event loop until the terminal sees its peer.
    QTRY_VERIFY(m_term->hasPeer());
}

void tst_QRCodeDialog::cleanup()
{
    QCOMPARE(testutil::pendingModalAnswers(), 0);
    // The dialog goes before the client it uses, and the client before the terminal and the log.
    m_dlg.reset();
    m_client.reset();
    m_term.reset();
    m_hint.reset();
}

void tst_QRCodeDialog::form()
{
    QCOMPARE(m_dlg->objectName(), QString("QRCodeDialog"));
    QCOMPARE(m_dlg->windowTitle(), QString("QR Code Recognit"));
    QCOMPARE(m_dlg->size(), QSize(530, 340));
    // These limits count characters. The same numbers apply to UTF-8 bytes, but that is checked
    // only on Add; see addChecks_data().
    QCOMPARE(child<QLineEdit>("qr_note_line")->maxLength(), 31);
    QCOMPARE(child<QLineEdit>("qr_data_line")->maxLength(), 511);
    // Start and end begin equal, so Add refuses the form until a time has been changed.
    const QDateTime initial(QDate(2023, 8, 14), QTime(0, 0));
    auto* start = child<QDateTimeEdit>("start_time_edit");
    auto* end = child<QDateTimeEdit>("end_time_edit");
    QCOMPARE(start->dateTime(), initial);
    QCOMPARE(end->dateTime(), initial);
    // The start's lower bound differs from the end's: 14 September against 1 January 2000.
    QCOMPARE(start->minimumDateTime(), QDateTime(QDate(2000, 9, 14), QTime(0, 0)));
    QCOMPARE(end->minimumDateTime(), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    QCOMPARE(end->maximumDateTime(), QDateTime(QDate(2300, 12, 31), QTime(23, 59, 59)));
    QCOMPARE(child<QPushButton>("del_by_data_btn")->text(), QString("Rm QR by Data"));
    QCOMPARE(child<QWidget>("gridLayoutWidget_2")->geometry(), QRect(20, 20, 411, 181));
}

void tst_QRCodeDialog::addChecks_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("endDays"); // end time after the untouched start, in days
    QTest::addColumn<QString>("line");

    // The data and the times are wrong here too, but the remarks are checked first and only their
    // line appears.
    QTest::newRow("both empty") << ""
                                << "" << 0 << "Empty QR code remarks.";
    // Blanks alone count as empty, although blanks around other text are kept and sent; see
    // addSendsRecord().
    QTest::newRow("three blanks") << "   "
                                  << "d" << 1 << "Empty QR code remarks.";
    QTest::newRow("data empty") << "n"
                                << " " << 1 << "Empty QR code data.";
    // The end has to be later than the start; equal times are refused.
    QTest::newRow("times untouched")
        << "n"
        << "d" << 0 << "There is an error in the expiration date data.";
    // 20 characters of three bytes each make 60 bytes, while 20 is still within the field's 31
    // characters.
    QTest::newRow("note over 31 bytes") << QString(20, QChar(0x95E8)) << "d" << 1
                                        << "The QR code remarks take 60 bytes in UTF-8; at most "
                                           "31 fit.";
    // 200 characters of three bytes each make 600 bytes, again within the 511 characters that the
    // field accepts.
    QTest::newRow("data over 511 bytes")
        << "n" << QString(200, QChar(0x95E8)) << 1
        << "The QR code data take 600 bytes in UTF-8; at most 511 fit.";
}

void tst_QRCodeDialog::addChecks()
{
    QFETCH(QString, note);
    QFETCH(QString, data);
    QFETCH(int, endDays);
    QFETCH(QString, line);

    const QDateTime t0(QDate(2023, 8, 14), QTime(0, 0));
    fill(note, data, t0, t0.addDays(endDays));
    click("add_btn");
    // Exactly one line: the first check that fails ends the Add.
    QCOMPARE(log(), QStringList { line });
    QVERIFY(m_term->requests().isEmpty());
}

void tst_QRCodeDialog::addSendsRecord()
{
    // The start lies on the earliest date the field allows; an earlier one would be moved up to
    // the minimum.
    fill(" door ", "https://x/1", QDateTime(QDate(2000, 9, 14), QTime(8, 9, 10)),
        QDateTime(QDate(2300, 1, 2), QTime(3, 4, 5)));
    m_term->enqueue(FakeTerminal::status(0));
    click("add_btn");
    // Status 31 is the terminal's answer for data it already holds, and it has its own log line.
    m_term->enqueue(FakeTerminal::status(31));
    click("add_btn");

    QCOMPARE(log(), (QStringList { "QR code added.", "Duplicate QR code data." }));
    const QByteArray f = m_term->requests().first();
    // 6 bytes of header, 32 of note, two times of 7 bytes and 512 of data make 564.
    QCOMPARE(f.size(), 564);
    QCOMPARE(quint8(f[5]), quint8(0x60));
    // The blanks around the note are kept. Its 6 bytes are followed by 26 zeros; with at most 31
    // bytes of note, at least one zero always remains.
    QCOMPARE(f.mid(6, 32), QByteArray(" door ") + QByteArray(26, '\0'));
    // The year takes two bytes, century first: 2000 is 14 00 (20 and 0) and 2300 is 17 00 (23 and
    // 0). Month, day, hour, minute and second follow, one byte each, so 0E is day 14.
    QCOMPARE(f.mid(38, 7), QByteArray::fromHex("14 00 09 0E 08 09 0A"));
    QCOMPARE(f.mid(45, 7), QByteArray::fromHex("17 00 01 02 03 04 05"));
    QCOMPARE(f.mid(52), QByteArray("https://x/1") + QByteArray(512 - 11, '\0'));
    // The fields keep their contents after an Add.
    QCOMPARE(child<QLineEdit>("qr_note_line")->text(), QString(" door "));
}

void tst_QRCodeDialog::loadList_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("lines"); // after "data loaded：%1"

    // The second name looks like markup and has to appear in the log as plain text.
    QTest::newRow("entries") << QByteArray(R"({"qrcode data":[
            {"name":"N","st":"S","et":"E","QR":"D"},
            {"name":"<b>v</b>","st":"2023-08-14 00:00:00","et":"2024-01-01 00:00:00","QR":"q"}]})")
                             << QStringList { "QR code record count：2", "[N][S E]: D",
                                    "[<b>v</b>][2023-08-14 00:00:00 2024-01-01 00:00:00]: q" };
    QTest::newRow("empty array") << QByteArray(R"({"qrcode data":[]})")
                                 << QStringList { "QR code record count：0" };
    QTest::newRow("not json") << QByteArray("[") << QStringList { "json parsing failed." };
    // An object without the member adds no line after the byte count, unlike a root of the wrong
    // kind.
    QTest::newRow("member missing") << QByteArray(R"({"list":[]})") << QStringList();
    QTest::newRow("root not an object") << QByteArray(
        "[{}]") << QStringList { "The QR list is not a JSON object; nothing to show." };
    // The count includes the bad entry, and entries are numbered from 0.
    QTest::newRow("bad entry")
        << QByteArray(R"({"qrcode data":[{"name":1,"st":"S","et":"E","QR":"D"}]})")
        << QStringList { "QR code record count：1",
               "QR code record 0 is not an object with the texts \"name\", \"st\", \"et\" and "
               "\"QR\"; skipped." };

    // Past the log's bounds: a long list is cut after its first entries, and
    // a long text after the first characters of its line.
    QByteArray many = R"({"qrcode data":[)";
    // The count line gives the full size of the array, although only 20000 entries are shown.
    QStringList manyLines { "QR code record count：20003" };
    for (int i = 0; i < 20003; ++i) {
        // Each entry is the number 3, so it is reported as skipped. A comma goes before all but
        // the first.
        many += i ? ",3" : "3";
        if (i < wire::kEntryLimit)
            manyLines << QString("QR code record %1 is not an object with the texts \"name\", "
                                 "\"st\", \"et\" and \"QR\"; skipped.")
                             .arg(i);
    }
    QTest::newRow("20 003 entries") << many + "]}"
                                    << manyLines
            + QStringList { "3 more entries were left out; only the first 20000 are shown." };
    // 262144 characters of data, far more than one log line holds.
    const int text = 256 * 1024;
    const QString head = "[N][S E]: ";
    // The limit covers the whole line, including the 10 characters of `head`. The data is cut to
    // fill the rest, and the note at the end gives 262144 + 10 less the limit as the number left
    // out.
    QTest::newRow("256 KiB of QR data")
        << R"({"qrcode data":[{"name":"N","st":"S","et":"E","QR":")" + QByteArray(text, 'q')
            + R"("}]})"
        << QStringList { "QR code record count：1",
               head + QString(wire::kLineLimit - head.size(), 'q')
                   + QString(" … [%1 more characters not shown]")
                         .arg(text + head.size() - wire::kLineLimit) };
}

void tst_QRCodeDialog::loadList()
{
    QFETCH(QByteArray, doc);
    QFETCH(QStringList, lines);

    m_term->enqueue(FakeTerminal::status(0, doc));
    click("readBtn");
    QCOMPARE(m_term->lastRequest(), QByteArray::fromHex("EAC500000163"));
    QCOMPARE(log(), QStringList { QString("data loaded：%1").arg(doc.size()) } + lines);
}

void tst_QRCodeDialog::removeByKey_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key"); // a null key cancels the input dialog
    QTest::addColumn<QByteArray>("sent"); // empty: nothing sent
    QTest::addColumn<QStringList>("lines");

    const QString k32(32, 'k');
    // The length 22 hex is 34: the command 62, one byte for the kind of key (01 for a note, 02 for
    // data) and the 32 bytes of the key. The note's 3 bytes, blanks included, are followed by 29
    // zeros.
    QTest::newRow("note") << QByteArray("del_by_note_btn") << "QR remark："
                          << " a "
                          << QByteArray::fromHex("EAC50000226201") + " a " + QByteArray(29, '\0')
                          << QStringList { "QR code deleted." };
    // A key may fill all 32 bytes, with no zero after it, although Add accepts notes of at most
    // 31.
    QTest::newRow("note of 32 bytes") << QByteArray("del_by_note_btn") << "QR remark：" << k32
                                      << QByteArray::fromHex("EAC50000226201") + k32.toUtf8()
                                      << QStringList { "QR code deleted." };
    QTest::newRow("note of 33 bytes") << QByteArray("del_by_note_btn") << "QR remark：" << k32 + "k"
                                      << QByteArray() << QStringList { "参数错误" };
    // An empty text that is confirmed differs from a cancelled dialog: it goes out as 32 zero
    // bytes.
    QTest::newRow("empty note is sent")
        << QByteArray("del_by_note_btn") << "QR remark："
        << "" << QByteArray::fromHex("EAC50000226201") + QByteArray(32, '\0')
        << QStringList { "QR code deleted." };
    QTest::newRow("note cancelled") << QByteArray("del_by_note_btn") << "QR remark：" << QString()
                                    << QByteArray() << QStringList();
    // One character, but three bytes in UTF-8, so 29 zeros follow.
    QTest::newRow("data") << QByteArray("del_by_data_btn") << "QR info："
                          << "门"
                          << QByteArray::fromHex("EAC50000226202E997A8") + QByteArray(29, '\0')
                          << QStringList { "QR code deleted." };
    // 11 characters of three bytes each make 33 bytes, one over the limit.
    QTest::newRow("data of 33 bytes")
        << QByteArray("del_by_data_btn") << "QR info：" << QString(11, QChar(0x95E8))
        << QByteArray() << QStringList { "Wrong parameter." };
    QTest::newRow("data cancelled") << QByteArray("del_by_data_btn") << "QR info：" << QString()
                                    << QByteArray() << QStringList();
}

void tst_QRCodeDialog::removeByKey()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, label);
    QFETCH(QString, key);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, lines);

    // Compared after the click, so the test also fails if the input dialog never opened and the
    // label stayed empty.
    QString seenLabel;
    testutil::whenModal([&](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        QVERIFY(input);
        seenLabel = input->labelText();
        QCOMPARE(input->windowTitle(), QString("del QR"));
        QVERIFY(input->textValue().isEmpty());
        // Tests for null and not for empty, since the empty key is a row of its own that must be
        // sent.
        if (key.isNull()) {
            input->reject();
            return;
        }
        input->setTextValue(key);
        input->accept();
    });
    if (!sent.isEmpty())
        m_term->enqueue(FakeTerminal::status(0));
    click(button.constData());

    QCOMPARE(seenLabel, label);
    // With nothing sent, the last request is empty, so this one comparison covers both kinds of
    // row.
    QCOMPARE(m_term->lastRequest(), sent);
    QCOMPARE(log(), lines);
}

void tst_QRCodeDialog::clearAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("sent");

    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
    // -1 is not a button: the test closes the question with the Escape key, which must count as a
    // no.
    QTest::newRow("closed") << -1 << false;
}

void tst_QRCodeDialog::clearAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, sent);

    // Runs while the click on clear_btn is still waiting for the answer, so the captured locals
    // are still alive.
    testutil::whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString("warn"));
        QCOMPARE(box->text(), QString("sure to clear QR code data?"));
        if (answer < 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::StandardButton(answer))->click();
    });
    if (sent)
        m_term->enqueue(FakeTerminal::status(0));
    click("clear_btn");

    // The request carries no payload: length 1 and the command 61.
    QCOMPARE(m_term->lastRequest(), sent ? QByteArray::fromHex("EAC500000161") : QByteArray());
    QCOMPARE(log(), sent ? QStringList { "QR code data cleared." } : QStringList());
}

QTEST_MAIN(tst_QRCodeDialog)
#include "tst_QRCodeDialog.moc"
