/*
 * Runs five commands on access records, one per button, and reports through hint(). The date field
 * is the only input: year() and month() read it when a slot runs, so load, delete and export act
 * on the month shown at the click, while listing and clearing ignore it. Listing and loading share
 * one path: size a buffer from the wire constants, let the client fill it, stop if the command
 * fails, then have the document readers turn the bytes into lines. Export hands the whole job to
 * recordexport and has to allow for the dialog going away meanwhile.
 */
#include "ui/dialogs/AccessRecordDlg.h"

#include "documents/RecordDoc.h"
#include "files/OutputDir.h"
#include "link/CmdClient.h"
#include "recordexport/RecordExport.h"
#include "ui/hintlog/HintLog.h"
#include "wire/Wire.h"

#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <vector>

namespace {

constexpr int kMonthsBack = 36;
constexpr int kMonthsAhead = 12;

} // namespace

AccessRecordDlg::AccessRecordDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
    setWindowTitle(tr("Access Record Management"));
    setFixedSize(370, 200);

    auto* box = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Date:"), this));
    const QDate today = QDate::currentDate();
    m_month = new QDateEdit(today, this);
    m_month->setObjectName("monthEdit");
    m_month->setDisplayFormat(QStringLiteral("yyyy-MM"));
    // Counted from today: opened in May, the field runs from May three years back to May of next
    // year. The day stays part of the value although the display format hides it.
    m_month->setDateRange(today.addMonths(-kMonthsBack), today.addMonths(kMonthsAhead));
    top->addWidget(m_month);
    top->addStretch();
    box->addLayout(top);

    auto* grid = new QGridLayout;
    auto button = [&](const QString& text, const char* name, int row, int column) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setFixedSize(100, 27);
        // Buttons in a QDialog are auto-default unless told otherwise; without this, Enter in the
        // date field would press one of them and start a command.
        b->setAutoDefault(false);
        grid->addWidget(b, row, column);
        return b;
    };
    m_filesBtn = button(tr("Acquire Logs"), "getRecordFilesBtn", 0, 0);
    m_delBtn = button(tr("Delete Logs"), "delRecordBtn", 0, 1);
    m_clearBtn = button(tr("Clear Logs"), "clearRecordBtn", 0, 2);
    m_readBtn = button(tr("Load Logs"), "readRecordBtn", 1, 0);
    m_exportBtn = button(tr("Export Logs"), "exportRecordBtn", 1, 1);
    box->addLayout(grid);
    box->addStretch();

    connect(m_filesBtn, &QPushButton::clicked, this, &AccessRecordDlg::getRecordFilesBtnClickAct);
    connect(m_delBtn, &QPushButton::clicked, this, &AccessRecordDlg::delRecordBtnClickAct);
    connect(m_clearBtn, &QPushButton::clicked, this, &AccessRecordDlg::clearRecordBtnClickAct);
    connect(m_readBtn, &QPushButton::clicked, this, &AccessRecordDlg::readRecordBtnClickAct);
    connect(m_exportBtn, &QPushButton::clicked, this, &AccessRecordDlg::exportRecordBtnClickAct);
}

// The month is not padded, so month 3 of 2024 gives record_2024_3.txt. A repeated export of a
// month goes to the same path.
QString AccessRecordDlg::exportPath(int year, int month)
{
    return files::outputdir::path() + QStringLiteral("/record_%1_%2.txt").arg(year).arg(month);
}

void AccessRecordDlg::hint(const QString& line) const
{
    hintlog::append(m_hint, line);
}

// The narrowing here and in month() loses nothing, because the range set in the constructor bounds
// the year and a month is 1 to 12.
quint16 AccessRecordDlg::year() const
{
    return quint16(m_month->date().year());
}

quint8 AccessRecordDlg::month() const
{
    return quint8(m_month->date().month());
}

void AccessRecordDlg::getRecordFilesBtnClickAct()
{
    std::vector<char> buffer(wire::kRecordFilesCapacity);
    qint32 length = 0;
    if (!m_client->getRecordFiles(buffer.data(), &length, int(buffer.size())))
        return;
    hint(tr("Data loaded：%1").arg(length));
    const documents::records::RecordFileList list
        = documents::records::readRecordFiles(buffer.data(), length);
    const QString failure = documents::listdoc::failureLine(
        list, tr("The record-file list is not a JSON object; nothing to show."));
    if (!failure.isEmpty())
        return hint(failure);
    // A bad entry costs one line and does not end the list. Its number counts from 0, so the third
    // entry is reported as 2.
    for (int i = 0; i < list.items.size(); ++i) {
        if (list.items[i].ok)
            hint(list.items[i].text);
        else
            hint(tr("Record file entry %1 is not a single value; skipped.").arg(i));
    }
}

void AccessRecordDlg::delRecordBtnClickAct()
{
    if (m_client->delRecord(year(), month()))
        hint(tr("Record deleted."));
}

void AccessRecordDlg::clearRecordBtnClickAct()
{
    if (m_client->clearRecord())
        hint(tr("Record cleared."));
}

void AccessRecordDlg::readRecordBtnClickAct()
{
    std::vector<char> buffer(wire::kRecordPageCapacity);
    quint32 count = 0;
    quint32 bytes = 0;
    if (!m_client->readRecord(
            year(), month(), buffer.data(), int(buffer.size()), 0, &count, &bytes))
        return;
    hint(tr("Record loaded：%1").arg(count));
    // The link refuses a page whose count disagrees with its bytes; the bound
    // keeps the buffer safe all the same.
    const quint32 held = documents::records::recordsInPage(count, bytes);
    // Starting at firstShown() leaves out the head of the page: with 50 records held and a start
    // of 30, the lines cover 30 to 49. The index doubles as byte position, times kRecordSize, and
    // as the number given to recordLine().
    for (quint32 i = documents::records::firstShown(held); i < held; ++i)
        hint(documents::records::recordLine(buffer.data() + size_t(i) * wire::kRecordSize, i));
}

void AccessRecordDlg::exportRecordBtnClickAct()
{
    const QString path = exportPath(year(), month());
    QPointer<AccessRecordDlg> self(this);
    const QPointer<QTextEdit> log = m_hint;
    recordexport::ExportOptions options;
    // Captures the log pointer and not the dialog, so a progress line never goes through a
    // destroyed dialog.
    options.note = [log](const QString& line) { hintlog::append(log, line); };
    // The QPointer turns null when the dialog is destroyed, which makes this callback report a
    // cancelled export.
    options.cancelled = [self] { return !self; };
    const recordexport::FileExportResult result
        = recordexport::exportMonthToFile(*m_client, year(), month(), path, options);
    // Has to come before hint() or any member is used; from here on, only a living dialog reports
    // the outcome.
    if (!self)
        return;
    if (!result.complete) {
        hint(result.stopLine);
        return;
    }
    hint(tr("Record loaded：%1").arg(result.written));
    hint(tr("Record data saved to %1").arg(path));
}
