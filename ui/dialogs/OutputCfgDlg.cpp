/*
 * Builds the parameter form and moves its values to and from the device. The combo(), spin() and
 * line() helpers create each field and register it in m_fields under its document member, so Load
 * and Set need no code per field. Load fetches the document, has it parsed, applies the accepted
 * values and then unlocks the groups; Set collects the fields and writes a new document from them.
 * Export and Import bypass the fields and pass the document through as bytes. The system mode
 * combo also drives the description box beside it.
 */
#include "ui/dialogs/OutputCfgDlg.h"

#include "documents/OutputCfgDoc.h"
#include "link/CmdClient.h"
#include "ui/dialogs/CfgTransfer.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/FitText.h"
#include "ui/look/InputRules.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 25;
constexpr int kGridSpacing = 6;
constexpr int kExportRowSpacing = 15;

// With the default width of 0 the label keeps its natural size and is not passed to fitLabel().
QLabel* label(const QString& text, QWidget* parent, int width = 0)
{
    auto* l = new QLabel(text, parent);
    if (width > 0) {
        l->setFixedSize(width, kRowHeight);
        look::fitLabel(l);
    }
    return l;
}

QGridLayout* grid()
{
    auto* g = new QGridLayout;
    g->setVerticalSpacing(kGridSpacing);
    return g;
}

// The order is data: CfgFields stores the combo index, so "close" is 0 and "open" is 1 for each
// switch built from this list.
QStringList closeOpen()
{
    return { OutputCfgDlg::tr("close"), OutputCfgDlg::tr("open") };
}

} // namespace

OutputCfgDlg::OutputCfgDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
    setWindowTitle(tr("Parameter Setting"));

    auto* left = new QVBoxLayout;
    left->addWidget(buildPalmGroup());
    left->addWidget(buildCardGroup());
    left->addWidget(buildQrGroup());
    auto* middle = new QHBoxLayout;
    middle->addLayout(left);
    middle->addWidget(buildExportGroup());

    auto* top = new QVBoxLayout(this);
    top->addStretch(1);
    top->addWidget(buildSystemGroup());
    top->addStretch(1);
    top->addLayout(middle);
    top->addStretch(3);
    top->addLayout(buildButtonRow());
    top->addStretch(3);

    // The build functions above have set these pointers by now. The groups stay locked until
    // getBtnClickAct() has parsed a document.
    for (QGroupBox* g : { systemGroup, exportGroup, palmGroup, cardGroup, qrGroup })
        g->setEnabled(false);
    // combo() fills the mode list before the signal is connected, so the first selection triggers
    // nothing and the text for index 0 has to be requested here.
    showDataDesc(0);
    setFixedSize(730, 600);
}

// The position of an item in `items` is the value exchanged with the document, so inserting or
// reordering items changes what a stored number means; translating their texts does not. The box
// starts as a child of the dialog and moves to its group once that group's layout takes it in.
QComboBox* OutputCfgDlg::combo(const char* member, const QStringList& items, int width)
{
    auto* c = new QComboBox(this);
    c->addItems(items);
    c->setFixedSize(width, kRowHeight);
    look::fitCombo(c);
    m_fields.add(member, c);
    return c;
}

QSpinBox* OutputCfgDlg::spin(const char* member, int min, int max, int value, int width)
{
    auto* s = new QSpinBox(this);
    // The range must precede the value, since setValue() clamps to the current range. A new spin
    // box spans 0 to 99, so 18080 set first would become 99, and the range 1000 to 65535 would
    // then lift it to 1000.
    s->setRange(min, max);
    s->setValue(value);
    s->setFixedSize(width, kRowHeight);
    m_fields.add(member, s);
    return s;
}

QLineEdit* OutputCfgDlg::line(const char* member, int width)
{
    auto* e = new QLineEdit(this);
    e->setFixedSize(width, kRowHeight);
    m_fields.add(member, e);
    return e;
}

QGroupBox* OutputCfgDlg::buildSystemGroup()
{
    systemGroup = new QGroupBox(tr("System"), this);
    systemGroup->setObjectName("systemGroup");
    systemGroup->setFixedHeight(125);

    sysModeCombo = combo("sys mode",
        { tr("Stand-alone Mode"), tr("Background Mode"), tr("Gate&Visitor Mode"),
            tr("Remote Image Mode"), tr("Remote Feat. Mode"), tr("Recorder Mode") },
        120);
    // Fires for a choice by the user and also when Load applies a different mode, so the
    // description follows both. QOverload picks the int form of the signal.
    connect(sysModeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &OutputCfgDlg::showDataDesc);
    QComboBox* http = combo("sys http version", { tr("V1.0 General"), tr("V1.1 Custom") }, 120);
    QLineEdit* remoteIp = line("remote ip", 120);
    look::restrictInput(remoteIp, look::Chars::Address, 15);
    // 18080 is just the starting value; Load replaces it when the document holds this member.
    QSpinBox* remotePort = spin("remote port", 1000, 65535, 18080, 60);

    QGridLayout* g = grid();
    g->addWidget(label(tr("System Mode："), systemGroup, 80), 0, 0);
    g->addWidget(sysModeCombo, 0, 1);
    g->addWidget(label(tr("HTTP version："), systemGroup, 80), 1, 0);
    g->addWidget(http, 1, 1);
    g->addWidget(label(tr("Bkgd Addr："), systemGroup, 80), 2, 0);
    g->addWidget(remoteIp, 2, 1);
    g->addWidget(label(tr("Port："), systemGroup, 50), 2, 2);
    g->addWidget(remotePort, 2, 3);

    // showDataDesc() writes into this box, so it must exist before the mode index can change.
    // Nothing between the connect above and this line changes it.
    modeDescText = new QTextEdit(systemGroup);
    modeDescText->setObjectName("modeDescText");
    modeDescText->setReadOnly(true);
    // Disabled in its own right, so it stays disabled when Load enables the group around it.
    modeDescText->setEnabled(false);
    modeDescText->setFixedSize(300, 85);
    QFont font = modeDescText->font();
    font.setPointSize(10);
    modeDescText->setFont(font);

    // Constructed on the group, this layout makes the fields added to it children of the group.
    // That is what lets systemGroup->setEnabled() reach them, as combo(), spin() and line() create
    // them as children of the dialog.
    auto* row = new QHBoxLayout(systemGroup);
    row->addLayout(g);
    row->addWidget(modeDescText, 0, Qt::AlignVCenter);
    return systemGroup;
}

QGroupBox* OutputCfgDlg::buildPalmGroup()
{
    palmGroup = new QGroupBox(tr("Palm Recognition"), this);
    palmGroup->setObjectName("palmGroup");
    QGridLayout* g = grid();
    g->addWidget(label(tr("recognit mode："), palmGroup, 105), 0, 0);
    g->addWidget(
        combo("palm recg mode", { tr("palm vein"), tr("palmprint"), tr("vein & print") }), 0, 1);
    g->addWidget(label(tr("prosthesis detect："), palmGroup, 105), 1, 0);
    g->addWidget(combo("fake detect", closeOpen()), 1, 1);
    g->addWidget(label(tr("max fail cnt："), palmGroup, 105), 2, 0);
    // Accepts 3 to 20 and starts at 15; a loaded value outside the range is clamped by the spin
    // box.
    g->addWidget(spin("max palm fail cnt", 3, 20, 15), 2, 1);
    g->addWidget(label(tr("similar recognit："), palmGroup, 105), 3, 0);
    g->addWidget(combo("detect similar hand", closeOpen()), 3, 1);
    palmGroup->setLayout(g);
    return palmGroup;
}

QGroupBox* OutputCfgDlg::buildCardGroup()
{
    cardGroup = new QGroupBox(tr("Card Recognition"), this);
    cardGroup->setObjectName("cardGroup");
    QGridLayout* g = grid();
    g->addWidget(label(tr("status："), cardGroup, 105), 0, 0);
    g->addWidget(combo("use card", closeOpen()), 0, 1);
    g->addWidget(label(tr("pass-through："), cardGroup, 105), 1, 0);
    g->addWidget(
        combo("card forward type", { tr("RS485"), tr("Wiegand"), tr("RS485 & Wiegand") }), 1, 1);
    cardGroup->setLayout(g);
    return cardGroup;
}

QGroupBox* OutputCfgDlg::buildQrGroup()
{
    qrGroup = new QGroupBox(tr("QR Code Recognition"), this);
    qrGroup->setObjectName("qrGroup");
    QGridLayout* g = grid();
    g->addWidget(label(tr("status："), qrGroup, 80), 0, 0);
    g->addWidget(combo("use qrcode", closeOpen()), 0, 1);
    g->addWidget(label(tr("IP："), qrGroup), 1, 0);
    g->addWidget(line("qrcode server ip"), 1, 1);
    g->addWidget(label(tr("port："), qrGroup), 2, 0);
    g->addWidget(spin("qrcode server port", 1000, 65535, 1000), 2, 1);
    g->addWidget(label(tr("pass-through："), qrGroup, 80), 3, 0);
    // The indexes differ from those of the card group's list: 1 means TCP/IP here but Wiegand
    // there.
    g->addWidget(combo("qrcode forward type", { tr("RS485"), tr("TCP/IP") }), 3, 1);
    qrGroup->setLayout(g);
    return qrGroup;
}

QGroupBox* OutputCfgDlg::buildExportGroup()
{
    exportGroup = new QGroupBox(tr("Export Module"), this);
    exportGroup->setObjectName("exportGroup");
    auto* rows = new QVBoxLayout(exportGroup);
    rows->setSpacing(kExportRowSpacing);

    // One row per output: its label, then a grid of label and field pairs.
    using Field = std::pair<QString, QWidget*>;
    // The first field of each row must be the status switch, since index 0 gets the fixed label
    // width of 80 and later labels keep their natural width. The fields join the group when the
    // finished row is added to `rows`.
    auto addRow = [&](const QString& title, const std::vector<Field>& fields) {
        QGridLayout* g = grid();
        for (int i = 0; i < int(fields.size()); ++i) {
            const bool status = i == 0;
            g->addWidget(label(fields[i].first, exportGroup, status ? 80 : 0), i, 0);
            g->addWidget(fields[i].second, i, 1);
        }
        auto* row = new QHBoxLayout;
        // Top alignment keeps the title level with the status field when a row holds several
        // fields, such as the four of the result output.
        row->addWidget(label(title, exportGroup, 100), 0, Qt::AlignTop);
        row->addLayout(g);
        rows->addLayout(row);
    };
    addRow(tr("Result output："),
        { { tr("status："), combo("record upload func", closeOpen()) },
            { tr("IP："), line("record server ip") },
            { tr("port："), spin("record server port", 1000, 65535, 1000) },
            { tr("protocol："), combo("record server protocal", { tr("TCP"), tr("HTTP") }) } });
    addRow(tr("RS485 output："),
        { { tr("status："), combo("rs485 output res func", closeOpen()) },
            { tr("content："),
                combo("rs485 output type", { tr("用户ID"), tr("卡号"), tr("用户名") }) } });
    addRow(tr("Relay output："), { { tr("status："), combo("relay output func", closeOpen()) } });
    // The bit count is handled as an index too: 34 is collected as 0 and 26 as 1. Members are
    // matched by exact text, so spellings such as "wegen" and "weigen" are part of the key and
    // cannot be changed here alone.
    addRow(tr("Wiegand output："),
        { { tr("status："), combo("wegen output func", closeOpen()) },
            { tr("bit cnt："), combo("weigen type", { tr("34"), tr("26") }) },
            { tr("content："), combo("weigen content", { tr("user ID"), tr("card number") }) } });
    return exportGroup;
}

QLayout* OutputCfgDlg::buildButtonRow()
{
    // Taking the slot as a member pointer lets one helper create and connect all four buttons.
    // Auto-default is off so that Enter in a field does not start a transfer.
    auto button = [this](const QString& text, const char* name, void (OutputCfgDlg::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setFixedSize(100, 30);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    getBtn = button(tr("Load"), "getBtn", &OutputCfgDlg::getBtnClickAct);
    setBtn = button(tr("Set"), "setBtn", &OutputCfgDlg::setBtnClickAct);
    exportBtn = button(tr("Export"), "exportBtn", &OutputCfgDlg::exportBtnClickAct);
    importBtn = button(tr("Import"), "importBtn", &OutputCfgDlg::importBtnClickAct);
    auto* row = new QHBoxLayout;
    row->addStretch(2);
    row->addWidget(getBtn);
    row->addStretch(1);
    row->addWidget(setBtn);
    row->addStretch(1);
    row->addWidget(exportBtn);
    row->addStretch(1);
    row->addWidget(importBtn);
    row->addStretch(2);
    return row;
}

// QT_TR_NOOP only marks the texts for translation; tr() looks them up on display, so the static
// table stays independent of the language.
void OutputCfgDlg::showDataDesc(int index)
{
    static const char* const kFeatureOnly = QT_TR_NOOP(
        "In this mode, no user information is stored locally, and it is only used as a feature "
        "collection device, and the features are verified and identified through the background.");
    static const char* const kPassThrough
        = QT_TR_NOOP("In this mode, swipe card and QR code work in pass-through mode.");
    static const char* const kLeftInvalid
        = QT_TR_NOOP("In this mode, the left server address is invalid.");
    // Row n describes item n of sysModeCombo, so both lists must keep the same order and length.
    // Index 3, for example, shows the image text, then kPassThrough, then kLeftInvalid.
    static const std::vector<std::vector<const char*>> kTexts = {
        { QT_TR_NOOP("In stand-alone mode, the system only allows user data and palm features to "
                     "be entered on the device side, and cannot pass background synchronization "
                     "features."),
            QT_TR_NOOP("In this mode, features are allowed to be collected remotely and can be "
                       "used as a palm entry device.") },
        { QT_TR_NOOP("In this mode, user information, palm data, swipe card, and QR code data are "
                     "obtained from the background and compared locally.") },
        { QT_TR_NOOP("In this mode, the user information, swipe card and palm data are obtained "
                     "from the background, and the QR code is verified and identified through "
                     "the remote server.") },
        { QT_TR_NOOP("In this mode, no user information is stored locally, it is only used as an "
                     "image acquisition device, and the image is verified and identified through "
                     "the background."),
            kPassThrough, kLeftInvalid },
        { kFeatureOnly, kPassThrough, kLeftInvalid },
        { QT_TR_NOOP("In this mode, the device can be used as an recorder to read palm data, card "
                     "number, QR code, etc.") },
    };
    // Cleared before the range check, so an index of -1, which a combo box reports when nothing is
    // selected, leaves the box empty and not with the previous mode's text.
    modeDescText->clear();
    if (index < 0 || index >= int(kTexts.size()))
        return;
    for (const char* text : kTexts[size_t(index)])
        hintlog::append(modeDescText, tr(text));
}

void OutputCfgDlg::getBtnClickAct()
{
    QByteArray doc;
    if (!dialogs::cfgtransfer::fetch(m_client, &CmdClient::getOutputCfg, &doc))
        return;
    hintlog::append(m_hint, tr("Cfg file loaded：%1").arg(doc.size()));
    const documents::cfgdoc::Read read = documents::outputcfg::read(doc.constData(), doc.size());
    // The reader's lines are shown before the parse result is tested, so they also appear for a
    // document that is then rejected. In that case the fields and the state of the groups stay as
    // they were.
    hintlog::appendLines(m_hint, read.lines);
    if (!read.parsed)
        return;
    m_fields.apply(read.values);
    for (QGroupBox* g : { systemGroup, palmGroup, cardGroup, qrGroup, exportGroup })
        g->setEnabled(true);
}

// Collects all registered fields, changed or not, so the document is built from the whole form.
void OutputCfgDlg::setBtnClickAct()
{
    const QByteArray doc = documents::outputcfg::write(m_fields.collect());
    if (m_client->setOutputCfg(doc.constData(), quint32(doc.size())))
        hintlog::append(m_hint, tr("Cfg data issued."));
}

// Fetches the document anew, so edits in the form that were not sent with Set are not in the file.
void OutputCfgDlg::exportBtnClickAct()
{
    dialogs::cfgtransfer::exportDoc(m_client, m_hint, &CmdClient::getOutputCfg, "/rn540_output.cfg",
        { tr("File loaded：%1"), tr("File save to %1"), tr("Fail to save the file：%1") });
}

// Sends the file without touching the form; the fields show the imported values only after another
// Load.
void OutputCfgDlg::importBtnClickAct()
{
    dialogs::cfgtransfer::importDoc(this, m_client, m_hint, &CmdClient::setOutputCfg,
        { tr("Fail to open the file:%1"), tr("Cfg file issued.") });
}
