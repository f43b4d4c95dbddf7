/*
 * Edits the vendor configuration through widgets that are registered in m_fields under their
 * document keys. Load fetches the document, parses it and applies its values to the editors; Set
 * goes the other way, collecting the editors into a new document and sending it. Export and Import
 * hand the transfer to shared helpers, which are not given m_fields. The clock and TOF buttons
 * work apart from the document, each with a single command. Results are reported in the hint log.
 */
#include "ui/dialogs/vendorCfgDlg.h"

#include "documents/VendorCfgDoc.h"
#include "link/CmdClient.h"
#include "ui/dialogs/CfgTransfer.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/InputRules.h"
#include "words/Words.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// QLineEdit counts this limit in UTF-16 units, not bytes, so a text with non-ASCII letters can
// take more than 32 bytes once encoded as UTF-8.
constexpr int kTextLimit = 32;
constexpr int kAddressLimit = 15;

QLineEdit* addressEdit(QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    look::restrictInput(e, look::Chars::Address, kAddressLimit);
    return e;
}

QLineEdit* textEdit(QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setMaxLength(kTextLimit);
    return e;
}

} // namespace

vendorCfgDlg::vendorCfgDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
    setWindowTitle(tr("Device Info"));

    // The builders must run before the groups are disabled below, as they create devInfoGroup and
    // basicGroup and register the editors.
    auto* groups = new QHBoxLayout;
    groups->addWidget(buildInfoGroup());
    groups->addWidget(buildBasicGroup());
    groups->addWidget(buildOperationGroup());

    getCfgBtn = button(tr("Load"), "getCfgBtn", &vendorCfgDlg::getCfgBtnClickAct);
    setCfgBtn = button(tr("Set"), "setCfgBtn", &vendorCfgDlg::setCfgBtnClickAct);
    exportVendorJsonBtn
        = button(tr("Export"), "exportVendorJsonBtn", &vendorCfgDlg::exportVendorJsonBtnClickAct);
    importVendorJsonBtn
        = button(tr("Import"), "importVendorJsonBtn", &vendorCfgDlg::importVendorJsonBtnClickAct);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : { getCfgBtn, setCfgBtn, exportVendorJsonBtn, importVendorJsonBtn }) {
        buttons->addWidget(b);
        buttons->addStretch(1);
    }

    auto* top = new QVBoxLayout(this);
    top->addLayout(groups);
    top->addLayout(buttons);

    // The editors stay locked until a Load has been tried, so defaults are not mistaken for the
    // device's settings. The operation group stays enabled because its buttons need no loaded
    // document.
    devInfoGroup->setEnabled(false);
    basicGroup->setEnabled(false);
    setFixedSize(1000, 320);
}

// Creates a button and connects it in one step; the typed member pointer makes a wrong handler a
// compile error. The dialog is the first parent, and adding the button to a layout inside a group
// box moves it to that box. Auto-default is off so that Enter in a line edit does not click a
// button.
QPushButton* vendorCfgDlg::button(
    const QString& text, const char* name, void (vendorCfgDlg::*slot)())
{
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
}

QGroupBox* vendorCfgDlg::buildInfoGroup()
{
    devInfoGroup = new QGroupBox(tr("Device Info"), this);
    devInfoGroup->setObjectName("devInfoGroup");
    vendorEdit = textEdit(devInfoGroup);
    remarkEdit = textEdit(devInfoGroup);
    locationEdit = textEdit(devInfoGroup);
    devTypeCombo = new QComboBox(devInfoGroup);
    devTypeCombo->addItems({ tr("in"), tr("out") });
    volumeSpin = new QSpinBox(devInfoGroup);
    // A spin box clamps what is set from code as well as what is typed: 40 would show as 31.
    volumeSpin->setRange(0, 31);
    volumeSpin->setValue(0);
    // These strings are the document's keys and stay untranslated, unlike the captions below. A
    // changed key breaks the link between the editor and its value in the document.
    m_fields.add("manufacture name", vendorEdit);
    m_fields.add("dev notes", remarkEdit);
    m_fields.add("dev location desc", locationEdit);
    m_fields.add("user dev type", devTypeCombo);
    m_fields.add("sound volume", volumeSpin);

    auto* g = new QGridLayout(devInfoGroup);
    const std::pair<QString, QWidget*> rows[] = {
        { tr("vendor："), vendorEdit },
        { tr("dev rmk："), remarkEdit },
        { tr("dev point："), locationEdit },
        { tr("dev type："), devTypeCombo },
        { tr("volume："), volumeSpin },
    };
    // The row count comes from the array, so a new editor needs an entry there and a registration
    // in m_fields, but no change to the loop.
    for (int r = 0; r < int(std::size(rows)); ++r) {
        g->addWidget(new QLabel(rows[r].first, devInfoGroup), r, 0);
        g->addWidget(rows[r].second, r, 1);
    }
    return devInfoGroup;
}

QGroupBox* vendorCfgDlg::buildBasicGroup()
{
    basicGroup = new QGroupBox(tr("Basic Settings"), this);
    basicGroup->setObjectName("basicGroup");
    addrEdit = addressEdit(basicGroup);
    portSpin = new QSpinBox(basicGroup);
    // A new spin box shows its minimum, so 1000 appears until a value is applied. Read-only stops
    // typing, not setting from code, and the box is registered in m_fields like the editable ones.
    portSpin->setRange(1000, 65535);
    portSpin->setReadOnly(true);
    gatewayEdit = addressEdit(basicGroup);
    autoRebootCombo = new QComboBox(basicGroup);
    autoRebootCombo->addItems({ tr("close"), tr("open") });
    // Index 1 is the second item, so automatic reboot starts as open, with 04:30 as its time.
    autoRebootCombo->setCurrentIndex(1);
    rebootTimeEdit = new QTimeEdit(QTime(4, 30), basicGroup);
    rebootTimeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    remoteEnrollCombo = new QComboBox(basicGroup);
    remoteEnrollCombo->addItems({ tr("close"), tr("open") });
    m_fields.add("local ip", addrEdit);
    m_fields.add("local port", portSpin);
    m_fields.add("gateway ip", gatewayEdit);
    m_fields.add("auto reboot", autoRebootCombo);
    m_fields.add("auto reboot time", rebootTimeEdit);
    m_fields.add("remote enroll func", remoteEnrollCombo);

    auto* g = new QGridLayout(basicGroup);
    g->addWidget(new QLabel(tr("dev addr："), basicGroup), 0, 0);
    g->addWidget(addrEdit, 0, 1);
    g->addWidget(new QLabel(tr("port："), basicGroup), 0, 2);
    g->addWidget(portSpin, 0, 3);
    g->addWidget(new QLabel(tr("gateway："), basicGroup), 1, 0);
    g->addWidget(gatewayEdit, 1, 1);
    g->addWidget(new QLabel(tr("auto re："), basicGroup), 2, 0);
    g->addWidget(autoRebootCombo, 2, 1);
    g->addWidget(new QLabel(tr("time："), basicGroup), 2, 2);
    g->addWidget(rebootTimeEdit, 2, 3);
    g->addWidget(new QLabel(tr("rmt enrol："), basicGroup), 3, 0);
    g->addWidget(remoteEnrollCombo, 3, 1);
    return basicGroup;
}

QGroupBox* vendorCfgDlg::buildOperationGroup()
{
    auto* group = new QGroupBox(tr("System Operation"), this);
    group->setObjectName("operationGroup");
    getRtcBtn = button(tr("get RTC time"), "getRtcBtn", &vendorCfgDlg::getRtcBtnClickAct);
    setRtcBtn = button(tr("sync RTC time"), "setRtcBtn", &vendorCfgDlg::setRtcBtnClickAct);
    getTofBiasBtn
        = button(tr("get TOF corr"), "getTofBiasBtn", &vendorCfgDlg::getTofBiasBtnClickAct);
    calibTofBtn = button(tr("corr TOF bias"), "calibTofBtn", &vendorCfgDlg::calibTofBtnClickAct);
    exportLogBtn = button(tr("export logs"), "exportLogBtn", &vendorCfgDlg::exportLogBtnClickAct);
    resetSysBtn = button(tr("reset"), "resetSysBtn", &vendorCfgDlg::resetSysBtnClickAct);

    auto* g = new QGridLayout(group);
    // One row per subject: a caption and its two buttons, which land in columns 1 and 2 of the
    // grid.
    const std::tuple<QString, QPushButton*, QPushButton*> rows[] = {
        { tr("RTC："), getRtcBtn, setRtcBtn },
        { tr("TOF："), getTofBiasBtn, calibTofBtn },
        { tr("settings："), exportLogBtn, resetSysBtn },
    };
    for (int r = 0; r < int(std::size(rows)); ++r) {
        g->addWidget(new QLabel(std::get<0>(rows[r]), group), r, 0);
        g->addWidget(std::get<1>(rows[r]), r, 1);
        g->addWidget(std::get<2>(rows[r]), r, 2);
    }
    return group;
}

// Has three outcomes: a parsed document fills the editors and enables the groups, a failed command
// only enables the groups, and an unparsable document leaves editors and groups as they were.
void vendorCfgDlg::getCfgBtnClickAct()
{
    QByteArray doc;
    if (dialogs::cfgtransfer::fetch(m_client, &CmdClient::getVendorCfg, &doc)) {
        hintlog::append(m_hint, tr("cfg file loaded：%1").arg(doc.size()));
        const documents::cfgdoc::Read read
            = documents::vendorcfg::read(doc.constData(), doc.size());
        // The reader's lines are logged before the parse result is tested, so they are shown for a
        // rejected document too.
        hintlog::appendLines(m_hint, read.lines);
        if (!read.parsed)
            return;
        m_fields.apply(read.values);
    }
    // A failed command enables the groups too, so that a Set can be built by hand.
    devInfoGroup->setEnabled(true);
    basicGroup->setEnabled(true);
}

void vendorCfgDlg::setCfgBtnClickAct()
{
    // The document is built from the editors alone. The one last loaded is not kept, so a key
    // without an editor is not among the values passed to the writer.
    const QByteArray doc = documents::vendorcfg::write(m_fields.collect());
    if (m_client->setVendorCfg(doc.constData(), quint32(doc.size())))
        hintlog::append(m_hint, tr("Cfg data issued"));
}

void vendorCfgDlg::exportVendorJsonBtnClickAct()
{
    // The member pointer tells the shared helper which command to use, here the same one as for
    // Load. The messages are positional: loaded, saved, failed.
    dialogs::cfgtransfer::exportDoc(m_client, m_hint, &CmdClient::getVendorCfg, "/rn540_vendor.cfg",
        { tr("File loaded：%1"), tr("File saved to %1"), tr("Fail to save file：%1") });
}

void vendorCfgDlg::importVendorJsonBtnClickAct()
{
    // The dialog is passed as well as the client, and the imported document does not go through
    // the editors here; a later Load shows what the device then holds.
    dialogs::cfgtransfer::importDoc(this, m_client, m_hint, &CmdClient::setVendorCfg,
        { tr("Fail to open file:%1"), tr("Cfg file issued.") });
}

void vendorCfgDlg::getRtcBtnClickAct()
{
    quint8 clock[6] = {};
    if (!m_client->getRtc(clock)) {
        hintlog::append(m_hint, words::shown(words::kGetRtcFailed));
        return;
    }
    // The first byte counts years from 1970, so 54 gives 2024 and the highest possible year is
    // 2225. The numbers are not padded: five past four in the morning shows as 4:5:0.
    hintlog::append(m_hint,
        tr("RTC time：%1-%2-%3 %4:%5:%6")
            .arg(clock[0] + 1970)
            .arg(clock[1])
            .arg(clock[2])
            .arg(clock[3])
            .arg(clock[4])
            .arg(clock[5]));
}

void vendorCfgDlg::setRtcBtnClickAct()
{
    // The source is this computer's current date and time, read at the click, so the device's
    // clock becomes only as right as the computer's.
    const std::array<quint8, 6> clock
        = documents::vendorcfg::clockBytes(QDateTime::currentDateTime());
    if (m_client->setRtc(clock.data()))
        hintlog::append(m_hint, tr("RTC time set succeeded."));
    else
        hintlog::append(m_hint, words::shown(words::kSetRtcFailed));
}

void vendorCfgDlg::getTofBiasBtnClickAct()
{
    qint32 value = 0;
    // The value is logged only on success; after a failure it could still be the initial 0, which
    // would look like a real reading.
    if (m_client->getTofBias(&value))
        hintlog::append(m_hint, tr("TOF corrected value：%1").arg(value));
}

void vendorCfgDlg::calibTofBtnClickAct()
{
    bool ok = false;
    // The wire limits bound the input before it is narrowed to qint16 below, so they have to stay
    // within that type's range. On cancel getInt returns the start value 1, which is also a
    // possible entry, so only ok tells the two apart.
    const int value = QInputDialog::getInt(this, tr("TOF corrected value"), tr("Tof Bias："), 1,
        wire::kTofBiasMin, wire::kTofBiasMax, 1, &ok);
    if (!ok)
        return;
    if (m_client->calibTofBias(qint16(value)))
        hintlog::append(m_hint, tr("TOF bias corrected."));
    else
        hintlog::append(m_hint, tr("TOF bias correct failed."));
}

void vendorCfgDlg::resetSysBtnClickAct()
{
    hintlog::append(m_hint, tr("Not supported for now."));
}

void vendorCfgDlg::exportLogBtnClickAct()
{
    hintlog::append(m_hint, tr("Not supported for now."));
}
