// The add-user dialog: the record it builds (bytes on the wire), its checks
// in their order, the card field's limits, Get Empty ID and a failed create.

#include "FakeTerminal.h"
#include "TestUtil.h"
#include "app/panels/AddUserDlg.h"
#include "link/CmdClient.h"
#include "ui/hintlog/HintLog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QtTest>

#include <memory>

// Drives the dialog over a real loopback connection. A click goes from AddUserDlg through
// CmdClient to FakeTerminal, and the outcome is read back as hint lines, dialog state and the
// request bytes the terminal received. Qt Test runs init and cleanup around every data row, so the
// hint log, the connection and the request list start fresh each time. A reply has to be queued
// before the click that uses it, because the tests check the result as soon as the click returns.
class tst_AddUserDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void record_data();
    void record();
    void cardField();
    void emptyIdAboveRange();
    void failedCreateKeepsDialog();
    void enterPressesNothing_data();
    void enterPressesNothing();

private:
    template <typename T> T* child(const char* name) const
    {
        return testutil::child<T>(m_dlg.get(), name);
    }
    void click(const char* name) { testutil::click(m_dlg.get(), name); }
    QStringList lines() const { return testutil::lines(&m_hint); }

    // Declared first and so destroyed last: the client's hint connection and the dialog both hold
    // its address.
    QTextEdit m_hint;
    std::unique_ptr<FakeTerminal> m_term;
    std::unique_ptr<CmdClient> m_client;
    std::unique_ptr<AddUserDlg> m_dlg;
};

void tst_AddUserDlg::init()
{
    m_term = std::make_unique<FakeTerminal>();
    m_client = std::make_unique<CmdClient>();
    // Attached before connecting, so a failed connect leaves its reason in the log. The clear
    // below then lets the tests compare the whole list of lines.
    hintlog::attach(m_client.get(), &CmdClient::hintLine, &m_hint);
    QVERIFY(m_client->connectDevice("127.0.0.1", m_term->port()));
    m_hint.clear();
    m_dlg = std::make_unique<AddUserDlg>(m_client.get(), &m_hint, nullptr);
    // Shown with show() rather than exec(), so control returns to the test while the dialog is
    // open.
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

void tst_AddUserDlg::cleanup()
{
    // Reverse order of creation: the dialog holds a plain pointer to the client, and the client is
    // connected to the terminal.
    m_dlg.reset();
    m_client.reset();
    m_term.reset();
}

// A 32-byte field: the text's bytes, then zero bytes.
static QByteArray field(const QByteArray& text)
{
    // The text must fit in 32 bytes, as nothing is cut here. "R&D" becomes 3 bytes and 29 zeros.
    return text + QByteArray(32 - text.size(), '\0');
}

void tst_AddUserDlg::record_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("dept");
    QTest::addColumn<QString>("problem"); // empty: the record is sent
    QTest::addColumn<QByteArray>("payload"); // card, name and department fields

    // The limit counts UTF-8 bytes, not characters: 16 x 2 = 32 bytes just fits, while 11 x 3 = 33
    // bytes is one too many.
    const QString sixteenTwoByte = QString(16, QChar(0x00E9)); // é: 2 bytes each
    const QString elevenThreeByte = QString(11, QChar(0x738B)); // 王: 3 bytes each
    // Blanks count as a name and are sent untrimmed. Card 123 is 0x7b, in four bytes with the high
    // byte first.
    QTest::newRow("blanks only") << "   "
                                 << "123"
                                 << "R&D"
                                 << ""
                                 << QByteArray::fromHex("0000007b") + field("   ") + field("R&D");
    QTest::newRow("31 ASCII, empty card, empty dept")
        << QString(31, 'a') << ""
        << ""
        << "" << QByteArray(4, '\0') + field(QByteArray(31, 'a')) + field("");
    // A full field has no closing zero byte, so field() is not needed. The card is 2^32 - 1, the
    // largest value four bytes hold.
    QTest::newRow("32 bytes fill the field")
        << sixteenTwoByte << "4294967295" << sixteenTwoByte << ""
        << QByteArray::fromHex("ffffffff") + sixteenTwoByte.toUtf8() + sixteenTwoByte.toUtf8();
    // 2^32 no longer fits in four bytes. The record is still sent, with card 0.
    QTest::newRow("card above 32 bits is 0") << "x"
                                             << "4294967296"
                                             << ""
                                             << "" << QByteArray(4, '\0') + field("x") + field("");
    QTest::newRow("33-byte name") << elevenThreeByte << ""
                                  << ""
                                  << "The username is too long." << QByteArray();
    QTest::newRow("33-byte dept") << "x"
                                  << "" << elevenThreeByte << "The department name is too long."
                                  << QByteArray();
    QTest::newRow("tab in the name")
        << "Ann\tLee"
        << ""
        << ""
        << "The username may not hold a control character such as a line break or an escape."
        << QByteArray();
    // This row and the next each break two rules. The single expected line shows that the name is
    // checked before the department.
    QTest::newRow("empty name before long dept")
        << ""
        << "" << elevenThreeByte << "Username can't be empty." << QByteArray();
    QTest::newRow("long name before long dept")
        << elevenThreeByte << "" << elevenThreeByte << "The username is too long." << QByteArray();
}

void tst_AddUserDlg::record()
{
    QFETCH(QString, name);
    QFETCH(QString, card);
    QFETCH(QString, dept);
    QFETCH(QString, problem);
    QFETCH(QByteArray, payload);

    // 258 is 0x00000102. Its two low bytes differ, so a swapped byte order would show in the
    // request.
    child<QSpinBox>("userIdSpin")->setValue(258);
    // Set directly: the edits' own limits are the card-field test's business.
    child<QLineEdit>("userNameEdit")->setText(name);
    child<QLineEdit>("cardEdit")->setText(card);
    child<QLineEdit>("deptEdit")->setText(dept);
    // Queued for the refused rows too, so a record sent by mistake would get its answer and then
    // show up in requests().
    m_term->enqueue(FakeTerminal::status(0));
    click("createBtn");
    if (!problem.isEmpty()) {
        QCOMPARE(lines(), QStringList { problem });
        QVERIFY(m_dlg->isVisible());
        QVERIFY(m_term->requests().isEmpty());
        return;
    }
    QCOMPARE(lines(), QStringList { "User created." });
    QCOMPARE(m_dlg->result(), int(QDialog::Accepted));
    QVERIFY(!m_dlg->isVisible());
    // Comparing the whole list also proves that only one request went out: six leading bytes, the
    // four ID bytes, then the 68 bytes of card, name and department.
    QCOMPARE(m_term->requests(),
        QList<QByteArray> { QByteArray::fromHex("eac500004930"
                                                "00000102")
            + payload });
}

void tst_AddUserDlg::cardField()
{
    QLineEdit* card = child<QLineEdit>("cardEdit");
    // The letter, the hyphen and the space are refused. Of the 13 digits typed, the first ten
    // stay.
    QTest::keyClicks(card, "12a-3 4567890123");
    QCOMPARE(card->text(), QString("1234567890"));
    // maxLength counts characters, so 11 three-byte characters pass it and still make 33 bytes.
    // The byte check on create is needed besides it.
    QCOMPARE(child<QLineEdit>("userNameEdit")->maxLength(), 31);
    QCOMPARE(child<QLineEdit>("deptEdit")->maxLength(), 31);
    QCOMPARE(m_dlg->size(), QSize(300, 185));
    QCOMPARE(m_dlg->windowTitle(), QString("Add User"));
}

void tst_AddUserDlg::emptyIdAboveRange()
{
    m_term->enqueue(FakeTerminal::status(0, QByteArray::fromHex("00011170"))); // 70000
    click("getEmptyUIDBtn");
    QCOMPARE(lines(), QStringList { "Empty user ID getting succeeded." });
    // 70000 is above the spin box's range, so the box holds its maximum, 65536.
    QCOMPARE(child<QSpinBox>("userIdSpin")->value(), 65536);

    child<QLineEdit>("userNameEdit")->setText("x");
    m_term->enqueue(FakeTerminal::status(0));
    click("createBtn");
    // The record carries the ID shown, 65536 = 0x00010000, not the 70000 received. The ID follows
    // the six leading bytes, hence mid(6, 4).
    QCOMPARE(m_term->requests().last().mid(6, 4), QByteArray::fromHex("00010000"));
}

void tst_AddUserDlg::failedCreateKeepsDialog()
{
    child<QLineEdit>("userNameEdit")->setText("Ann");
    m_term->enqueue(FakeTerminal::status(20));
    click("createBtn");
    // The reason comes first, then the outcome. The extra parentheses keep the macro from
    // splitting the list at its comma.
    QCOMPARE(lines(), (QStringList { "User ID exists.", "User creating failed." }));
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(child<QLineEdit>("userNameEdit")->text(), QString("Ann"));

    // Another ID in the same opening.
    child<QSpinBox>("userIdSpin")->setValue(2);
    m_term->enqueue(FakeTerminal::status(0));
    click("createBtn");
    // The log still holds the two failure lines, so only the last one is compared.
    QCOMPARE(lines().last(), QString("User created."));
    QCOMPARE(m_term->requests().last().mid(6, 4), QByteArray::fromHex("00000002"));

    // Exit sends nothing.
    AddUserDlg again(m_client.get(), &m_hint, nullptr);
    // A second dialog on the same client. It is a local, so it is gone before cleanup destroys
    // that client.
    again.show();
    QTest::mouseClick(again.findChild<QPushButton*>("cancelBtn"), Qt::LeftButton);
    QCOMPARE(again.result(), int(QDialog::Rejected));
    // The two are the failed and the successful create.
    QCOMPARE(m_term->requests().size(), 2);
}

void tst_AddUserDlg::enterPressesNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    // Four fields with two keys each give eight rows: Return is the main key, Enter the one on the
    // keypad.
    for (const char* field : { "userIdSpin", "userNameEdit", "cardEdit", "deptEdit" }) {
        QTest::newRow(qPrintable(QStringLiteral("%1 Return").arg(field)))
            << field << int(Qt::Key_Return);
        QTest::newRow(qPrintable(QStringLiteral("%1 Enter").arg(field)))
            << field << int(Qt::Key_Enter);
    }
}

// Enter neither asks for an empty ID (which would replace the one typed) nor
// creates: the dialog's buttons are pressed only by a click.
void tst_AddUserDlg::enterPressesNothing()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    QSpinBox* id = child<QSpinBox>("userIdSpin");
    id->setValue(42);
    child<QLineEdit>("userNameEdit")->setText("Ann");
    // Bait: if the key pressed Get Empty ID, this reply would turn the 42 into 7.
    m_term->enqueue(FakeTerminal::status(0, QByteArray::fromHex("00000007")));
    QWidget* w = child<QWidget>(qPrintable(field));
    // Keyboard focus takes effect only in the active window.
    m_dlg->activateWindow();
    w->setFocus();
    QTest::keyClick(w, Qt::Key(key));
    // Gives anything the key set off later time to run before the checks that nothing happened.
    QTest::qWait(50);
    QCOMPARE(id->value(), 42);
    QVERIFY(m_term->requests().isEmpty());
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(lines(), QStringList());
}

QTEST_MAIN(tst_AddUserDlg)
#include "tst_AddUserDlg.moc"
