// User Operation panel.

#include "app/MainWindow.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

QGroupBox* MainWindow::buildUserOpPanel()
{
    userOpGroup = new QGroupBox(tr("User Operation"), this);
    userOpGroup->setObjectName("userOpGroup");
    userOpGroup->setFixedSize(480, 170);
    return userOpGroup;
}

void MainWindow::addUserBtnClickAct() { }
void MainWindow::enrollBtnClickAct() { }
void MainWindow::recgBtnClickAct() { }
void MainWindow::idealBtnClickAct() { }
void MainWindow::getModeBtnClickAct() { }
void MainWindow::delUserBtnClickAct() { }
void MainWindow::getUserListBtnClickAct() { }
void MainWindow::exportUserInfoBtnClickAct() { }
void MainWindow::clearUserBtnClickAct() { }
void MainWindow::remoteEnrollBtnClickAct() { }
void MainWindow::clearUserFeatBtnClickAct() { }
void MainWindow::importFeatureBtnClickAct() { }
