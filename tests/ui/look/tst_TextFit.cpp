// Every caption, item and value of the main window and of each dialog, after
// a Load from the simulator, fits its widget at the fixed sizes: measured with
// the widget's font metrics inside the part of the widget that the style
// leaves for text (its own margins, frames and arrow buttons).

#include "Modal.h"
#include "TestUtil.h"
#include "app/MainWindow.h"
#include "app/panels/AddUserDlg.h"
#include "link/CmdClient.h"
#include "sim/TerminalServer.h"
#include "ui/dialogs/AccessRecordDlg.h"
#include "ui/dialogs/OutputCfgDlg.h"
#include "ui/dialogs/QRCodeDialog.h"
#include "ui/dialogs/RemoteEnrollDlg.h"
#include "ui/dialogs/setSysInfoDlg.h"
#include "ui/dialogs/vendorCfgDlg.h"
#include "ui/look/AppLook.h"
#include "ui/look/FitText.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

// Font metrics say how much space a text needs and the widget's style says how much it has.
// misfits() walks the children of a window, hands each visible one to the check for its class, and
// gathers one line per text that is too large in a shared list, which verifyFits() turns into a
// test failure. One simulator and one connected main window serve all the tests, and the dialogs
// borrow that window's client and hint log, so initTestCase() has to open the link first. This
// declaration lets a dialog factory travel as a column of test data.
Q_DECLARE_METATYPE(std::function<QDialog*(CmdClient*, QTextEdit*, QWidget*)>)

namespace {

// QLineEdit keeps this many pixels between its contents rectangle and its
// text on either side (QLineEditPrivate's horizontal margin), also inside
// spin boxes and date-time edits.
constexpr int kLineEditMargin = 2;

// Gives the class and, where one is set, the object name: a button named openBtn reads
// "QPushButton#openBtn", an unnamed label just "QLabel".
QString name(const QWidget* w)
{
    const QString id = w->objectName().isEmpty() ? QString() : QLatin1Char('#') + w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + id;
}

QString misfit(const QWidget* w, const QString& text, int need, int room)
{
    return QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(name(w), text).arg(need).arg(room);
}

void checkLabel(const QLabel* l, QStringList* out)
{
    // A label set to RichText is skipped, because font metrics would count its markup as visible
    // characters.
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText)
        return;
    const QFontMetrics fm = l->fontMetrics();
    const QRect room
        = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
    // The text is laid out within the width of the room, so a word-wrapped caption that is too
    // long shows up as too tall, and a single word that cannot be broken as too wide. That is why
    // both directions are checked.
    const QRect need = fm.boundingRect(room, flags, l->text());
    if (need.width() > room.width())
        out->append(misfit(l, l->text(), need.width(), room.width()));
    if (need.height() > room.height())
        out->append(misfit(l, l->text(), need.height(), room.height()) + " (height)");
}

void checkButton(const QPushButton* b, QStringList* out)
{
    // The widget's own initStyleOption() is protected, so the option is rebuilt by hand here and
    // in the other checks. initFrom() fills in only the general state such as rectangle, palette
    // and font; whatever else changes the style's answer has to be set as well.
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    // A style may reserve extra space around an auto-default button, which then leaves less for
    // the caption.
    if (b->autoDefault())
        opt.features |= QStyleOptionButton::AutoDefaultButton;
    const QFontMetrics fm = b->fontMetrics();
    const QSize text(fm.horizontalAdvance(opt.text), fm.height());
    // The style adds its frame and margins to the bare text size, so the result is compared with
    // the width of the whole button, not with its inner part.
    const QSize need = b->style()->sizeFromContents(QStyle::CT_PushButton, &opt, text, b);
    if (need.width() > b->width())
        out->append(misfit(b, opt.text, need.width(), b->width()));
    // The height is compared the other way round: the bare line height against the contents
    // rectangle, so that a button lower than the style's preferred size passes as long as its
    // letters are whole.
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    if (text.height() > room.height())
        out->append(misfit(b, opt.text, text.height(), room.height()) + " (height)");
}

void checkCheckBox(const QCheckBox* c, QStringList* out)
{
    QStyleOptionButton opt;
    opt.initFrom(c);
    opt.text = c->text();
    const QFontMetrics fm = c->fontMetrics();
    // The style adds the indicator and its spacing to the text, so the sum is compared with the
    // full width of the check box.
    const QSize need = c->style()->sizeFromContents(
        QStyle::CT_CheckBox, &opt, QSize(fm.horizontalAdvance(opt.text), fm.height()), c);
    if (need.width() > c->width())
        out->append(misfit(c, opt.text, need.width(), c->width()));
}

void checkGroupBox(const QGroupBox* g, QStringList* out)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.lineWidth = 1;
    const QRect label
        = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // The title has to lie wholly inside the box. QRect::right() is left + width - 1, hence the +
    // 1: a label at x 8 that is 120 px wide has right() 127 and needs 128 px.
    if (!g->rect().contains(label))
        out->append(misfit(g, opt.text, label.right() + 1, g->width()));
}

void checkCombo(const QComboBox* c, QStringList* out)
{
    const int room = look::comboTextRoom(c);
    const QFontMetrics fm = c->fontMetrics();
    // Each item is measured, not just the current one, since a later selection can bring up a
    // longer text.
    for (int i = 0; i < c->count(); ++i) {
        const int need = fm.horizontalAdvance(c->itemText(i));
        if (need > room)
            out->append(misfit(c, c->itemText(i), need, room));
    }
}

// The values a spin box or date-time edit can show at its longest: what it
// shows now and, for a number, both ends of its range.
QStringList spinValues(const QAbstractSpinBox* s)
{
    QStringList values { s->text() };
    // A date-time edit is no QSpinBox, so the cast gives null and its current text is the single
    // value measured.
    if (auto* n = qobject_cast<const QSpinBox*>(s)) {
        // Either end can be the longer text: in a range of -1000 to 99 it is the minimum. Prefix,
        // suffix and group separators are added as the spin box would show them, since they take
        // up room too.
        for (int v : { n->minimum(), n->maximum() })
            values << n->prefix()
                    + (n->isGroupSeparatorShown() ? n->locale().toString(v) : QString::number(v))
                    + n->suffix();
    }
    return values;
}

void checkSpin(const QAbstractSpinBox* s, QStringList* out)
{
    QStyleOptionSpinBox opt;
    opt.initFrom(s);
    opt.frame = s->hasFrame();
    opt.buttonSymbols = s->buttonSymbols();
    opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField;
    // The arrow buttons are named as parts just when the box has them; together with buttonSymbols
    // this tells the style how much width they take from the edit field.
    if (s->buttonSymbols() != QAbstractSpinBox::NoButtons)
        opt.subControls |= QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    // The margin counts on both sides: an edit field of 100 px leaves 100 - 2 * 2 = 96 px, so a
    // value of 96 px passes and one of 97 px is reported.
    const int room = s->style()
                         ->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, s)
                         .width()
        - 2 * kLineEditMargin;
    const QFontMetrics fm = s->fontMetrics();
    for (const QString& v : spinValues(s)) {
        if (fm.horizontalAdvance(v) > room)
            out->append(misfit(s, v, fm.horizontalAdvance(v), room));
    }
}

void checkLineEdit(const QLineEdit* e, QStringList* out)
{
    // Inside a spin box the line edit is the spin box's field, checked there.
    if (qobject_cast<const QAbstractSpinBox*>(e->parentWidget()))
        return;
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->contentsRect();
    // Without a frame the line width must be 0, or the style would subtract a border that is not
    // drawn.
    opt.lineWidth
        = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    const QMargins text = e->textMargins();
    // What remains for text is the style's contents rectangle less the widget's text margins and
    // the inner margin on both sides: 120 px with no text margins leaves 116.
    const int room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).width()
        - text.left() - text.right() - 2 * kLineEditMargin;
    // displayText() is what appears on screen, so a field with a password echo is measured by its
    // mask characters and not by its content.
    const int need = e->fontMetrics().horizontalAdvance(e->displayText());
    if (need > room)
        out->append(misfit(e, e->displayText(), need, room));
}

// Every visible text-bearing widget under `root` whose text does not fit.
QStringList misfits(const QWidget* root)
{
    QStringList out;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // Visibility is asked relative to root, so widgets on a hidden page are left out: their
        // layout may not have been done yet, and their sizes would mean nothing.
        if (!w->isVisibleTo(root))
            continue;
        // Date-time edits take the QAbstractSpinBox branch. A widget of a class not named here,
        // such as a QTextEdit, passes unmeasured, so a new kind of text widget needs its own
        // branch and check.
        if (auto* l = qobject_cast<const QLabel*>(w))
            checkLabel(l, &out);
        else if (auto* b = qobject_cast<const QPushButton*>(w))
            checkButton(b, &out);
        else if (auto* c = qobject_cast<const QCheckBox*>(w))
            checkCheckBox(c, &out);
        else if (auto* g = qobject_cast<const QGroupBox*>(w))
            checkGroupBox(g, &out);
        else if (auto* c = qobject_cast<const QComboBox*>(w))
            checkCombo(c, &out);
        else if (auto* s = qobject_cast<const QAbstractSpinBox*>(w))
            checkSpin(s, &out);
        else if (auto* e = qobject_cast<const QLineEdit*>(w))
            checkLineEdit(e, &out);
    }
    return out;
}

using testutil::click;

} // namespace

// Qt Test runs the slots in the order of their declaration, between initTestCase() and
// cleanupTestCase(), so what one test leaves in the shared window or simulator is there for the
// next.
class tst_TextFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fontIsTheChosenOne();
    void mainWindow();
    void dialogs_data();
    void dialogs();
    void qrTimesShowSeconds();

private:
    void verifyFits(const QWidget* root);

    // Declared before the window, so that the window, whose client is connected to this server, is
    // destroyed first even without cleanupTestCase().
    std::unique_ptr<sim::TerminalServer> m_sim;
    std::unique_ptr<MainWindow> m_window;
};

void tst_TextFit::initTestCase()
{
    // The font comes before the first widget, so that everything is built and measured with it.
    look::applyAppFont();
    m_sim = std::make_unique<sim::TerminalServer>();
    QVERIFY(m_sim->listen());
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    testutil::child<QLineEdit>(m_window.get(), "ipEdit")->setText("127.0.0.1");
    // The port is known only once the simulator listens, so it is read from the server here.
    testutil::child<QSpinBox>(m_window.get(), "portSpin")->setValue(m_sim->serverPort());
    testutil::child<QLineEdit>(m_window.get(), "watchPortEdit")->setText("0");
    click(m_window.get(), "openBtn");
    // The changed caption is taken as the sign that the link is open; without one the loads in the
    // later tests would have nothing to show.
    QCOMPARE(testutil::child<QPushButton>(m_window.get(), "openBtn")->text(),
        QStringLiteral("Refresh Connect"));
}

void tst_TextFit::cleanupTestCase()
{
    m_window.reset();
    m_sim.reset();
}

void tst_TextFit::verifyFits(const QWidget* root)
{
    // Every misfit is logged before the verdict, so one run lists them all. QVERIFY2 returns from
    // this helper alone: after a failure the calling test carries on with its next step.
    const QStringList bad = misfits(root);
    for (const QString& line : bad)
        qWarning("%s", qPrintable(line));
    QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("%1 texts cut").arg(bad.size())));
}

// The offscreen platform finds the same font files through fontconfig as the
// X server run does, because the family is named, not left to a theme.
void tst_TextFit::fontIsTheChosenOne()
{
    // QFontInfo describes the font that was really matched, QFont the one asked for, so a
    // difference means a substitute, whose widths would make the other tests worthless. The size
    // has to be set in pixels, as QFont::pixelSize() is -1 for a font set in points.
    const QFontInfo info(QApplication::font());
    QCOMPARE(info.family(), QApplication::font().family());
    QCOMPARE(info.pixelSize(), QApplication::font().pixelSize());
}

void tst_TextFit::mainWindow()
{
    QWidget* w = m_window.get();
    // The list is loaded first, so that the window is measured with data in it.
    click(w, "getUserListBtn");
    verifyFits(w);
    // The toggles' running captions, then back to idle.
    for (const char* toggle : { "showMixBtn", "getTofDistBtn" }) {
        click(w, toggle);
        verifyFits(w);
        click(w, toggle);
    }
}

void tst_TextFit::dialogs_data()
{
    using Make = std::function<QDialog*(CmdClient*, QTextEdit*, QWidget*)>;
    // Rows hold factories and not dialogs, so each dialog is made within its own test run. The
    // lambdas are wrapped in Make because the type streamed into a row must match the column's
    // type exactly.
    QTest::addColumn<Make>("make");
    QTest::addColumn<QStringList>("loads"); // buttons that fill the dialog

    QTest::newRow("parameters") << Make([](CmdClient* c, QTextEdit* h, QWidget* p) {
        return new OutputCfgDlg(c, h, p);
    }) << QStringList { "getBtn" };
    QTest::newRow("device information")
        << Make([](CmdClient* c, QTextEdit* h, QWidget* p) { return new vendorCfgDlg(c, h, p); })
        << QStringList { "getCfgBtn", "getRtcBtn", "getTofBiasBtn" };
    QTest::newRow("factory settings")
        << Make([](CmdClient* c, QTextEdit* h, QWidget* p) { return new setSysInfoDlg(c, h, p); })
        << QStringList { "randomSerialBtn" };
    QTest::newRow("access records")
        << Make([](CmdClient* c, QTextEdit* h, QWidget* p) { return new AccessRecordDlg(c, h, p); })
        << QStringList { "getRecordFilesBtn" };
    QTest::newRow("QR codes") << Make([](CmdClient* c, QTextEdit* h, QWidget* p) {
        return new QRCodeDialog(c, h, p);
    }) << QStringList { "readBtn" };
    QTest::newRow("add user") << Make([](CmdClient* c, QTextEdit* h, QWidget* p) {
        return new AddUserDlg(c, h, p);
    }) << QStringList { "getEmptyUIDBtn" };
    QTest::newRow("remote enrollment")
        << Make([](CmdClient* c, QTextEdit* h, QWidget* p) { return new RemoteEnrollDlg(c, h, p); })
        << QStringList {};
}

void tst_TextFit::dialogs()
{
    using Make = std::function<QDialog*(CmdClient*, QTextEdit*, QWidget*)>;
    QFETCH(Make, make);
    QFETCH(QStringList, loads);
    // The dialog gets no parent, so the unique_ptr is its sole owner. It is destroyed at the end
    // of each row, while the window that lends it the client and the log lives on.
    std::unique_ptr<QDialog> dlg(make(m_window->client(), m_window->hintLog(), nullptr));
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    // The buttons are pressed in the order of the row, and the texts are measured after the last
    // of them; a row without buttons is measured as the dialog opens.
    for (const QString& load : loads)
        click(dlg.get(), qPrintable(load));
    verifyFits(dlg.get());
}

// The QR code's validity times show their seconds, whole in their fields.
void tst_TextFit::qrTimesShowSeconds()
{
    QRCodeDialog dlg(m_window->client(), m_window->hintLog(), nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    for (const char* name : { "start_time_edit", "end_time_edit" }) {
        auto* edit = testutil::child<QDateTimeEdit>(&dlg, name);
        // Seconds other than zero show whether the display format has them. The text is compared
        // first, since a format without seconds would be shorter and fit all the more easily.
        edit->setDateTime(QDateTime(QDate(2023, 8, 14), QTime(23, 58, 59)));
        QCOMPARE(edit->text(), QStringLiteral("2023-08-14 23:58:59"));
        QStringList bad;
        checkSpin(edit, &bad);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join('\n')));
    }
}

QTEST_MAIN(tst_TextFit)
#include "tst_TextFit.moc"
