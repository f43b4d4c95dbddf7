// Settings panel.

#include "app/MainWindow.h"

#include <QGroupBox>

QGroupBox* MainWindow::buildSettingsPanel()
{
    settingsGroup = new QGroupBox(tr("Settings"), this);
    settingsGroup->setObjectName("settingsGroup");
    return settingsGroup;
}

void MainWindow::getSysInfoBtnClickAct() { }
void MainWindow::manuCfgBtnClickAct() { }
void MainWindow::restartBtnClickAct() { }
void MainWindow::sysCfgBtnClickAct() { }
void MainWindow::recordBtnClickAct() { }
void MainWindow::rebootBtnClickAct() { }
void MainWindow::devCfgAct() { }
void MainWindow::qrcodeBtnClickAct() { }
