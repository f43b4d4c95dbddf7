// What each restricted field of the dialogs takes, typed key by key and
// pasted whole: the card number, the serial number and the addresses. The
// same table runs in the Qt 5 and the Qt 6 build.

#include "app/panels/AddUserDlg.h"
#include "link/CmdClient.h"
#include "ui/dialogs/OutputCfgDlg.h"
#include "ui/dialogs/setSysInfoDlg.h"
#include "ui/dialogs/vendorCfgDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextEdit>
#include <QValidator>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

// Feeds one table of inputs to real dialogs, built one per row and never shown. field_data() names
// a dialog, a child line edit and an input; field() builds that dialog, finds the edit by object
// name and enters the input twice, each time into an emptied field. Keys are judged one at a time,
// so a refused character is lost alone, while an insertion is one edit that is taken or refused as
// a whole. The rows therefore give the two outcomes separately.
class tst_InputRules : public QObject
{
    Q_OBJECT

private slots:
    void field_data();
    void field();

private:
    // Declared before m_client, whose initializer takes its address: members are built in this
    // order and destroyed in reverse.
    QTextEdit m_hint;
    CmdClient m_client { &m_hint };
};

void tst_InputRules::field_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("typed"); // the text after typing `input` key by key
    QTest::addColumn<bool>("pasted"); // pasting `input` whole into the empty field is taken

    const QString card = QStringLiteral("cardEdit");
    QTest::newRow("card: digits") << "AddUserDlg" << card << "71151663"
                                  << "71151663" << true;
    QTest::newRow("card: ten digits at most") << "AddUserDlg" << card << "123456789012"
                                              << "1234567890" << true;
    // Typed, the minus, the letter and the blank are refused one by one and 123 remains; pasted,
    // any one of them costs the whole text.
    QTest::newRow("card: letter and sign dropped") << "AddUserDlg" << card << "-12a3 "
                                                   << "123" << false;
    // Unicode counts these as decimal digits too, so a check such as QChar::isDigit() would let
    // them in.
    QTest::newRow("card: full-width and Arabic-Indic digits")
        << "AddUserDlg" << card << QString::fromUtf8("１２٣") << "" << false;
    QTest::newRow("card: a digit beyond the BMP")
        << "AddUserDlg" << card << QString::fromUtf8("\U0001D7D9") << "" << false;

    const QString serial = QStringLiteral("serialEdit");
    QTest::newRow("serial: letters and digits") << "setSysInfoDlg" << serial << "AB12cd34EF56gh7"
                                                << "AB12cd34EF56gh7" << true;
    QTest::newRow("serial: fifteen at most") << "setSysInfoDlg" << serial << "AB12cd34EF56gh789"
                                             << "AB12cd34EF56gh7" << true;
    QTest::newRow("serial: punctuation and blanks dropped")
        << "setSysInfoDlg" << serial << "A-B_C D.1"
        << "ABCD1" << false;
    QTest::newRow("serial: letters outside A-Z")
        << "setSysInfoDlg" << serial << QString::fromUtf8("ÄßİｅxK") << "xK" << false;
    // U+212A folds to a plain k when case is ignored, so a case-insensitive A-Z match under
    // Unicode rules could take it.
    QTest::newRow("serial: the Kelvin sign is no K")
        << "setSysInfoDlg" << serial << QString::fromUtf8("\u212A") << "" << false;

    for (const char* dialog : { "OutputCfgDlg", "vendorCfgDlg" }) {
        const QStringList fields = QString::fromLatin1(dialog) == "OutputCfgDlg"
            ? QStringList { "remote ip" }
            : QStringList { "local ip", "gateway ip" };
        for (const QString& f : fields) {
            // Streams the first two columns; each call below adds input, typed and pasted, in the
            // order the columns were declared.
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s %s: %s", dialog, qPrintable(f), what)
                    << QString::fromLatin1(dialog) << f;
            };
            row("address") << "192.168.31.5"
                           << "192.168.31.5" << true;
            // Without a, b, the minus and the slash, 192.168.1.100.123456 is left, and its first
            // fifteen characters end after the fifth part's 1. Only characters and length are
            // restricted, not the form of an address.
            row("other characters dropped") << "19a2.16b8.1.1-0/0.123456"
                                            << "192.168.1.100.1" << false;
            row("fifteen at most") << "1.2.3.4.5.6.7.8.9"
                                   << "1.2.3.4.5.6.7.8" << true;
            row("IPv6 and blanks") << " ::1 "
                                   << "1" << false;
            row("dots alone") << "..."
                              << "..." << true;
            row("Arabic-Indic digits") << QString::fromUtf8("٣.٣") << "." << false;
        }
    }
}

void tst_InputRules::field()
{
    QFETCH(QString, dialog);
    QFETCH(QString, field);
    QFETCH(QString, input);
    QFETCH(QString, typed);
    QFETCH(bool, pasted);

    const std::map<QString, std::function<QDialog*()>> make {
        { "AddUserDlg", [&] { return new AddUserDlg(&m_client, &m_hint); } },
        { "setSysInfoDlg", [&] { return new setSysInfoDlg(&m_client, &m_hint); } },
        { "OutputCfgDlg", [&] { return new OutputCfgDlg(&m_client, &m_hint); } },
        { "vendorCfgDlg", [&] { return new vendorCfgDlg(&m_client, &m_hint); } },
    };
    // The dialog is made without a parent, so this pointer alone owns it, and the edit found in it
    // goes with it. A name missing from the map makes at() throw.
    std::unique_ptr<QDialog> dlg(make.at(dialog)());
    auto* edit = dlg->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    // The configuration dialogs enable their groups once a document is loaded.
    for (QWidget* w = edit; w != dlg.get(); w = w->parentWidget())
        w->setEnabled(true);
    edit->clear();
    // One key event per character, as a keyboard or an input method sends it.
    for (const uint ch : input.toUcs4()) {
        // toUcs4() yields whole code points, so a character beyond the BMP arrives as one event
        // holding both surrogates, not as two halves.
        const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch), 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
    }
    QCOMPARE(edit->text(), typed);
    // Holds for every row, including those that leave the field empty or with dots alone.
    QVERIFY(edit->hasAcceptableInput());

    edit->clear();
    edit->insert(input);
    // The length cut comes before the validator's verdict: 123456789012 in the card field is cut
    // to 1234567890 and taken. A refused insertion is undone, which leaves the field empty again.
    QCOMPARE(edit->text(), pasted ? input.left(edit->maxLength()) : QString());
}

QTEST_MAIN(tst_InputRules)
#include "tst_InputRules.moc"
