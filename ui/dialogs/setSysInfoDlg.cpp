/*
 * Lets the operator type or generate a serial number and send it to the device, and pick a
 * firmware file whose path is shown in a read-only field. Generating only fills the edit field;
 * the number reaches the device when the set button reads that field back. The length constant is
 * shared by the input limit, the generator and the check before sending, so the three agree.
 */
#include "ui/dialogs/setSysInfoDlg.h"

#include "link/CmdClient.h"
#include "ui/dialogs/SerialNumber.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/FitText.h"
#include "ui/look/InputRules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 25;

// Gives a widget the common row height and hands back the same pointer in its own type, so a new
// expression can be wrapped and assigned in one line. The labels pass no name and keep an empty
// object name.
template <typename W> W* sized(W* w, int width, const char* name = nullptr)
{
    w->setFixedSize(width, kRowHeight);
    if (name)
        w->setObjectName(name);
    return w;
}

} // namespace

setSysInfoDlg::setSysInfoDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_hint(hint)
    , m_client(client)
{
    setWindowTitle(tr("System Settings"));

    serialEdit = sized(new QLineEdit(this), 160, "serialEdit");
    look::restrictInput(serialEdit, look::Chars::Alnum, dialogs::serialnumber::kLength);
    randomSerialBtn = sized(new QPushButton(tr("Rnd generate"), this), 80, "randomSerialBtn");
    setSerialBtn = sized(new QPushButton(tr("set"), this), 80, "setSerialBtn");
    otaFileEdit = sized(new QLineEdit(this), 160, "otaFileEdit");
    otaFileEdit->setReadOnly(true);
    selectOtaFileBtn = sized(new QPushButton(tr("select file"), this), 80, "selectOtaFileBtn");
    otaBtn = sized(new QPushButton(tr("OTA upgrade"), this), 80, "otaBtn");
    // Push buttons in a QDialog are auto-default, so without this Enter in the serial field would
    // click one of them.
    for (QPushButton* b : { randomSerialBtn, setSerialBtn, selectOtaFileBtn, otaBtn })
        b->setAutoDefault(false);

    // Both captions are wider than their 50 px: they take two lines.
    auto* serialLabel = sized(new QLabel(tr("serial number："), this), 50);
    look::fitLabel(serialLabel, true);
    auto* otaLabel = sized(new QLabel(tr("OTA file："), this), 50);
    look::fitLabel(otaLabel, true);
    auto* serialRow = new QHBoxLayout;
    serialRow->addWidget(serialLabel, 1);
    serialRow->addWidget(serialEdit, 1);
    serialRow->addWidget(randomSerialBtn, 2);
    serialRow->addWidget(setSerialBtn, 2);
    auto* otaRow = new QHBoxLayout;
    otaRow->addWidget(otaLabel);
    otaRow->addWidget(otaFileEdit);
    otaRow->addWidget(selectOtaFileBtn, 1);
    otaRow->addWidget(otaBtn);
    auto* rows = new QVBoxLayout(this);
    rows->addLayout(serialRow);
    rows->addLayout(otaRow);

    connect(randomSerialBtn, &QPushButton::clicked, this, &setSysInfoDlg::randomSerialBtnClickAct);
    connect(setSerialBtn, &QPushButton::clicked, this, &setSysInfoDlg::setSerialBtnClickAct);
    connect(
        selectOtaFileBtn, &QPushButton::clicked, this, &setSysInfoDlg::selectOtaFileBtnClickAct);
    connect(otaBtn, &QPushButton::clicked, this, &setSysInfoDlg::otaBtnClickAct);
    setFixedSize(440, 100);
}

void setSysInfoDlg::setSerialBtnClickAct()
{
    const QString serial = serialEdit->text();
    // Only a short text is tested, since the field's input rule sets the upper limit: 14
    // characters are refused here, 15 go on. The input rule also matters for the byte count below,
    // because one character is one UTF-8 byte only for ASCII.
    if (serial.size() < dialogs::serialnumber::kLength) {
        hintlog::append(m_hint, tr("Wrong format of serial number."));
        return;
    }
    const QByteArray bytes = serial.toUtf8();
    if (m_client->setSerial(bytes.constData(), dialogs::serialnumber::kLength))
        hintlog::append(m_hint, tr("Serial number set succeded."));
}

void setSysInfoDlg::randomSerialBtnClickAct()
{
    serialEdit->clear();
    // The seed is the time of day in milliseconds, so at 00:00:01.500 it is 1500. With a date in
    // March 2024 the result starts with CV2403.
    const quint32 seed = dialogs::serialnumber::seedAt(QTime::currentTime());
    serialEdit->setText(dialogs::serialnumber::generate(QDateTime::currentDateTime().date(), seed));
}

void setSysInfoDlg::selectOtaFileBtnClickAct()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("select fw"), QCoreApplication::applicationDirPath());
    // A cancelled file dialog returns an empty string, and the earlier choice then stays in the
    // field. The trimming serves the test alone; the path is stored as it was returned.
    if (!path.trimmed().isEmpty())
        otaFileEdit->setText(path);
}

void setSysInfoDlg::otaBtnClickAct()
{
    hintlog::append(m_hint, tr("Not supported for now."));
}
