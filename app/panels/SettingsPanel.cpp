// The Settings panel: its buttons, the work-mode read-out and the dialogs it opens.

#include "app/panels/SettingsPanel.h"

#include "accesscode/AccessCode.h"
#include "documents/SysInfoDoc.h"
#include "link/CmdClient.h"
#include "ui/dialogs/AccessRecordDlg.h"
#include "ui/dialogs/CfgTransfer.h"
#include "ui/dialogs/OutputCfgDlg.h"
#include "ui/dialogs/QRCodeDialog.h"
#include "ui/dialogs/setSysInfoDlg.h"
#include "ui/dialogs/vendorCfgDlg.h"
#include "ui/hintlog/HintLog.h"
#include "words/Words.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

// The QtInfoMsg threshold keeps debug lines of this category off by default, so the raw mode
// number logged in getModeBtnClickAct() appears only when the logging rules enable debug for
// manova.panels.
Q_LOGGING_CATEGORY(lcPanels, "manova.panels", QtInfoMsg)

namespace app {

// The panel and its group box are both children of `window`, which deletes them. `context` is kept
// as a plain pointer and read on each click, so it must outlive the panel.
SettingsPanel::SettingsPanel(QWidget* window, const PanelContext* context)
    : QObject(window)
    , m_context(context)
{
    m_group = new QGroupBox(tr("Settings"), window);
    m_group->setObjectName("settingsGroup");
    auto* grid = new QGridLayout(m_group);
    // Makes one fixed-size button in the 3 by 3 grid and connects it. Every slot must have the
    // same signature, void with no arguments, to be passed here.
    auto button = [this, grid](const QString& text, const char* name, int row, int column,
                      void (SettingsPanel::*slot)()) {
        auto* b = new QPushButton(text, m_group);
        b->setObjectName(name);
        b->setFixedSize(100, 30);
        connect(b, &QPushButton::clicked, this, slot);
        grid->addWidget(b, row, column);
    };
    button(tr("Get Settings"), "getSysInfoBtn", 0, 0, &SettingsPanel::getSysInfoBtnClickAct);
    button(tr("Device Config"), "devCfgBtn", 0, 1, &SettingsPanel::devCfgAct);
    // The object name and the slot speak of a restart, but the click only logs that the function
    // is not supported. The real reboot is rebootBtn in the next row.
    button(tr("User Config"), "restartBtn", 0, 2, &SettingsPanel::restartBtnClickAct);
    button(tr("System Config"), "sysCfgBtn", 1, 0, &SettingsPanel::sysCfgBtnClickAct);
    button(tr("Record Manage"), "recordBtn", 1, 1, &SettingsPanel::recordBtnClickAct);
    button(tr("Reboot Device"), "rebootBtn", 1, 2, &SettingsPanel::rebootBtnClickAct);
    button(tr("Factory Config"), "manuCfgBtn", 2, 0, &SettingsPanel::manuCfgBtnClickAct);
    button(tr("QRCode Manage"), "qrcodeBtn", 2, 1, &SettingsPanel::qrcodeBtnClickAct);
    button(tr("Get Work-Mode"), "getModeBtn", 2, 2, &SettingsPanel::getModeBtnClickAct);
}

SettingsPanel::~SettingsPanel() = default;

// Asks the group box for its top-level window at the time of the call, so dialogs get the whole
// window as parent even if the box sits deeper in the layout.
QWidget* SettingsPanel::window() const
{
    return m_group->window();
}

void SettingsPanel::getSysInfoBtnClickAct()
{
    QByteArray doc;
    // fetch() is told which client call to make by a member pointer. When it returns false, `doc`
    // is not read and no line is added here.
    if (!dialogs::cfgtransfer::fetch(m_context->client, &CmdClient::getSysInfo, &doc))
        return;
    hintlog::append(m_context->hintLog, tr("System info acquiring succeeded."));
    // The parsed result is a temporary that lives until the end of this statement, long enough for
    // appendLines() to use its lines.
    hintlog::appendLines(
        m_context->hintLog, documents::sysinfo::read(doc.constData(), doc.size()).lines);
}

void SettingsPanel::manuCfgBtnClickAct()
{
    bool ok = false;
    // `ok` tells Cancel apart from an empty entry: Cancel ends here silently, while an empty text
    // that was confirmed is still compared.
    const QString typed = QInputDialog::getText(
        window(), tr("Vendor secret key"), tr("secret key"), QLineEdit::Password, QString(), &ok);
    if (!ok)
        return;
    // The organisation and application names are given explicitly, so the store does not depend on
    // the names set for the running application. The object must stay alive while AccessCode uses
    // its address.
    QSettings settings { QLatin1String(AccessCode::kOrganisation),
        QLatin1String(AccessCode::kApplication) };
    if (!AccessCode(&settings).matches(typed)) {
        hintlog::append(m_context->hintLog, tr("Wrong secret key."));
        return;
    }
    // A window of its own, not a child of the main window.
    m_context->runDialog<setSysInfoDlg>(nullptr);
}

void SettingsPanel::restartBtnClickAct()
{
    hintlog::append(m_context->hintLog, tr("Not supported for now."));
}

void SettingsPanel::sysCfgBtnClickAct()
{
    m_context->runDialog<OutputCfgDlg>(window());
}

void SettingsPanel::recordBtnClickAct()
{
    m_context->runDialog<AccessRecordDlg>(window());
}

void SettingsPanel::rebootBtnClickAct()
{
    const QMessageBox::StandardButton answer = QMessageBox::warning(window(), tr("warning"),
        tr("Sure to reboot the system?"), QMessageBox::Yes | QMessageBox::No);
    // Closing the box with Escape counts as No, so nothing is sent unless Yes is chosen.
    if (answer != QMessageBox::Yes)
        return;
    if (m_context->client->reboot())
        hintlog::append(m_context->hintLog, tr("The system will restart after 10 seconds."));
}

void SettingsPanel::devCfgAct()
{
    m_context->runDialog<vendorCfgDlg>(window());
}

void SettingsPanel::qrcodeBtnClickAct()
{
    m_context->runDialog<QRCodeDialog>(window());
}

void SettingsPanel::getModeBtnClickAct()
{
    quint8 mode = 0;
    if (!m_context->client->getMode(&mode)) {
        hintlog::append(m_context->hintLog, words::shown(words::kGetModeFailed));
        return;
    }
    // Gives null for a mode without an entry. The raw number then goes to the debug log and the
    // operator reads "other mode"; the caption is looked up only when the pointer is set.
    const words::WorkMode* named = words::windowMode(mode);
    if (!named)
        qCDebug(lcPanels) << "mode data: " << mode;
    hintlog::append(m_context->hintLog,
        tr("Current mode：%1").arg(named ? words::caption(*named) : tr("other mode")));
}

} // namespace app
