// Settings panel: system information, reboot, and the configuration and data
// dialogs, the factory one behind the factory access code.

#include "app/MainWindow.h"
#include "ui/look/AppLook.h"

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

#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

QGroupBox* MainWindow::buildSettingsPanel()
{
    settingsGroup = new QGroupBox(tr("Settings"), this);
    settingsGroup->setObjectName("settingsGroup");
    auto* grid = new QGridLayout(settingsGroup);
    auto button = [this, grid](const QString& text, const char* name, int row, int column,
                      void (MainWindow::*slot)()) {
        auto* b = new QPushButton(text, settingsGroup);
        b->setObjectName(name);
        b->setFixedSize(100, 30);
        connect(b, &QPushButton::clicked, this, slot);
        grid->addWidget(b, row, column);
        return b;
    };
    getSysInfoBtn
        = button(tr("Get Settings"), "getSysInfoBtn", 0, 0, &MainWindow::getSysInfoBtnClickAct);
    devCfgBtn = button(tr("Device Config"), "devCfgBtn", 0, 1, &MainWindow::devCfgAct);
    restartBtn = button(tr("User Config"), "restartBtn", 0, 2, &MainWindow::restartBtnClickAct);
    sysCfgBtn = button(tr("System Config"), "sysCfgBtn", 1, 0, &MainWindow::sysCfgBtnClickAct);
    recordBtn = button(tr("Record Manage"), "recordBtn", 1, 1, &MainWindow::recordBtnClickAct);
    rebootBtn = button(tr("Reboot Device"), "rebootBtn", 1, 2, &MainWindow::rebootBtnClickAct);
    manuCfgBtn = button(tr("Factory Config"), "manuCfgBtn", 2, 0, &MainWindow::manuCfgBtnClickAct);
    qrcodeBtn = button(tr("QRCode Manage"), "qrcodeBtn", 2, 1, &MainWindow::qrcodeBtnClickAct);
    getModeBtn = button(tr("Get Work-Mode"), "getModeBtn", 2, 2, &MainWindow::getModeBtnClickAct);
    return settingsGroup;
}

void MainWindow::getSysInfoBtnClickAct()
{
    QByteArray doc;
    if (!dialogs::cfgtransfer::fetch(cmdClient, &CmdClient::getSysInfo, &doc))
        return;
    hintlog::append(infoText, tr("System info acquiring succeeded."));
    hintlog::appendLines(infoText, documents::sysinfo::read(doc.constData(), doc.size()).lines);
}

void MainWindow::manuCfgBtnClickAct()
{
    bool ok = false;
    const QString typed = QInputDialog::getText(
        this, tr("Vendor secret key"), tr("secret key"), QLineEdit::Password, QString(), &ok);
    if (!ok)
        return;
    QSettings settings { QLatin1String(AccessCode::kOrganisation),
        QLatin1String(AccessCode::kApplication) };
    if (!AccessCode(&settings).matches(typed)) {
        hintlog::append(infoText, tr("Wrong secret key."));
        return;
    }
    // A window of its own, not a child of the main window.
    setSysInfoDlg dialog(cmdClient, infoText, nullptr);
    look::placeClearOf(&dialog, hintGroup);
    dialog.exec();
}

void MainWindow::restartBtnClickAct()
{
    hintlog::append(infoText, tr("Not supported for now."));
}

void MainWindow::sysCfgBtnClickAct()
{
    OutputCfgDlg dialog(cmdClient, infoText, this);
    look::placeClearOf(&dialog, hintGroup);
    dialog.exec();
}

void MainWindow::recordBtnClickAct()
{
    AccessRecordDlg dialog(cmdClient, infoText, this);
    look::placeClearOf(&dialog, hintGroup);
    dialog.exec();
}

void MainWindow::rebootBtnClickAct()
{
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, tr("warning"), tr("Sure to reboot the system?"), QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (cmdClient->reboot())
        hintlog::append(infoText, tr("The system will restart after 10 seconds."));
}

void MainWindow::devCfgAct()
{
    vendorCfgDlg dialog(cmdClient, infoText, this);
    look::placeClearOf(&dialog, hintGroup);
    dialog.exec();
}

void MainWindow::qrcodeBtnClickAct()
{
    QRCodeDialog dialog(cmdClient, infoText, this);
    look::placeClearOf(&dialog, hintGroup);
    dialog.exec();
}
