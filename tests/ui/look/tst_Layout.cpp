// The window and each dialog are laid out alike whichever Qt they are built
// with: every widget's place, size and caption is compared to layout.txt,
// which both builds' suites read; the logs lay out their lines alike. After a deliberate change of
// the layout, write the file anew from one build and check that the other passes:
//   MANOVA_WRITE_LAYOUT=$PWD/tests/look/layout.txt build-qt5/tests/look/tst_Layout

#include "app/MainWindow.h"
#include "app/panels/AddUserDlg.h"
#include "ui/dialogs/AccessRecordDlg.h"
#include "ui/dialogs/OutputCfgDlg.h"
#include "ui/dialogs/QRCodeDialog.h"
#include "ui/dialogs/RemoteEnrollDlg.h"
#include "ui/dialogs/setSysInfoDlg.h"
#include "ui/dialogs/vendorCfgDlg.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/AppLook.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QString caption(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    return QString();
}

// One line per visible widget under `top`: its path of names (or class and
// place among siblings of that class), class, rectangle within `top`, caption.
// The parts that Qt's own widgets are made of (a spin box's line edit, a log's
// scroll bars) are left out: they follow their widget.
void describe(const QWidget* top, const QWidget* w, const QString& path, QStringList* out)
{
    const QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    out->append(QStringLiteral("%1 %2 %3,%4 %5x%6 %7")
                    .arg(path, QString::fromLatin1(w->metaObject()->className()))
                    .arg(r.x())
                    .arg(r.y())
                    .arg(r.width())
                    .arg(r.height())
                    .arg(caption(w).replace(QLatin1Char('\n'), QLatin1String("\\n")))
                    .trimmed());
    if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w))
        return;
    QList<const QWidget*> children;
    if (auto* area = qobject_cast<const QScrollArea*>(w))
        children.append(area->widget());
    else if (!qobject_cast<const QAbstractScrollArea*>(w))
        for (const QObject* o : w->children())
            if (o->isWidgetType())
                children.append(static_cast<const QWidget*>(o));
    QHash<QString, int> seen;
    for (const QWidget* c : children) {
        if (!c || !c->isVisibleTo(top) || c->isWindow())
            continue;
        const QString cls = QString::fromLatin1(c->metaObject()->className());
        const QString name = c->objectName().isEmpty()
            ? QStringLiteral("%1#%2").arg(cls).arg(seen[cls]++)
            : c->objectName();
        describe(top, c, path + QLatin1Char('/') + name, out);
    }
}

} // namespace

class tst_Layout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsTable();
    void logLines_data();
    void logLines();
};

void tst_Layout::initTestCase()
{
    look::applyAppFont();
}

void tst_Layout::sameAsTable()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The panels, not the window: its size follows the screen (tst_Look).
    const QWidget* panels = window.findChild<QScrollArea*>("windowScroll")->widget();
    QStringList lines;
    describe(panels, panels, QStringLiteral("MainWindow"), &lines);
    CmdClient* c = window.client();
    QTextEdit* h = window.hintLog();
    const std::pair<const char*, std::function<QDialog*()>> dialogs[] = {
        { "OutputCfgDlg", [&] { return new OutputCfgDlg(c, h, &window); } },
        { "vendorCfgDlg", [&] { return new vendorCfgDlg(c, h, &window); } },
        { "setSysInfoDlg", [&] { return new setSysInfoDlg(c, h, &window); } },
        { "AccessRecordDlg", [&] { return new AccessRecordDlg(c, h, &window); } },
        { "QRCodeDialog", [&] { return new QRCodeDialog(c, h, &window); } },
        { "AddUserDlg", [&] { return new AddUserDlg(c, h, &window); } },
        { "RemoteEnrollDlg", [&] { return new RemoteEnrollDlg(c, h, &window); } },
    };
    for (const auto& [name, make] : dialogs) {
        std::unique_ptr<QDialog> dlg(make());
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        describe(dlg.get(), dlg.get(), QLatin1String(name), &lines);
    }

    const QString written = qEnvironmentVariable("MANOVA_WRITE_LAYOUT");
    if (!written.isEmpty()) {
        QFile out(written);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        QSKIP("layout written");
    }
    QFile table(QStringLiteral(MANOVA_LAYOUT_TABLE));
    QVERIFY2(table.open(QIODevice::ReadOnly), MANOVA_LAYOUT_TABLE);
    const QStringList expected
        = QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        const QString got = i < lines.size() ? lines.at(i) : QStringLiteral("<none>");
        const QString want = i < expected.size() ? expected.at(i) : QStringLiteral("<none>");
        QCOMPARE(got, want);
    }
}

void tst_Layout::logLines_data()
{
    QTest::addColumn<int>("pixelSize"); // of the log's font
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("height"); // of the log's document, its margins included

    QStringList forty;
    for (int i = 0; i < 40; ++i)
        forty << QStringLiteral("SDK: 55 aa 01 02 03 %1 成功：ok").arg(i);
    const QStringList wraps { QString(100, 'W') };
    const QStringList afterShort { "Clear", QString(100, 'W') };
    QTest::newRow("one line") << 11 << QStringList { "Connecting succeeded." } << 22;
    QTest::newRow("forty lines") << 11 << forty << 568;
    QTest::newRow("a line that wraps to four") << 11 << wraps << 61;
    QTest::newRow("after a short line") << 11 << afterShort << 75;
    QTest::newRow("13 px: one line") << 13 << QStringList { "Connecting succeeded." } << 25;
    QTest::newRow("13 px: forty lines") << 13 << forty << 688;
    QTest::newRow("13 px: a line that wraps") << 13 << wraps << 70;
    QTest::newRow("13 px: after a short line") << 13 << afterShort << 87;
}

void tst_Layout::logLines()
{
    QFETCH(int, pixelSize);
    QFETCH(QStringList, lines);
    QFETCH(int, height);

    QWidget window;
    QTextEdit* log = hintlog::newLog(&window, "log");
    QFont font = log->font();
    font.setPixelSize(pixelSize);
    log->setFont(font);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    hintlog::appendLines(log, lines);
    QCOMPARE(qRound(log->document()->documentLayout()->documentSize().height()), height);
    // The same after Clear, one line at a time.
    log->clear();
    for (const QString& line : lines)
        hintlog::append(log, line);
    QCOMPARE(qRound(log->document()->documentLayout()->documentSize().height()), height);
}

QTEST_MAIN(tst_Layout)
#include "tst_Layout.moc"
