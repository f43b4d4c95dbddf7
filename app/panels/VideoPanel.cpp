// Image panel, Video Control panel and the preview loop.

#include "app/MainWindow.h"
#include "app/panels/ImgLabel.h"
#include "link/CmdClient.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

QGroupBox* MainWindow::buildImgPanel()
{
    imgGroup = new QGroupBox(this);
    imgGroup->setObjectName("imgGroup");
    rgbImgBuf.assign(size_t(imgWidth) * size_t(imgHeight), 0);
    irImgBuf.assign(size_t(imgWidth) * size_t(imgHeight), 0);
    auto* box = new QVBoxLayout(imgGroup);
    rgbImgLabel = new ImgLabel(this);
    irImgLabel = new ImgLabel(this);
    box->addWidget(rgbImgLabel);
    box->addWidget(irImgLabel);
    pixLabel = new QLabel(tr("Pix(X, Y): value"), imgGroup);
    box->addWidget(pixLabel);
    return imgGroup;
}

QGroupBox* MainWindow::buildVideoCtrlPanel()
{
    videoCtrlGroup = new QGroupBox(tr("Video Control"), this);
    videoCtrlGroup->setObjectName("videoCtrlGroup");
    auto* grid = new QGridLayout(videoCtrlGroup);
    showRgbBtn = new QPushButton(tr("Palmprint Preview"), videoCtrlGroup);
    showIrBtn = new QPushButton(tr("Palm Vein Preview"), videoCtrlGroup);
    showMixBtn = new QPushButton(tr("Joint Preview"), videoCtrlGroup);
    grid->addWidget(showRgbBtn, 0, 0);
    grid->addWidget(showIrBtn, 0, 1);
    grid->addWidget(showMixBtn, 0, 2);
    getTofDistBtn = new QPushButton(tr("Get Palm Height"), this);
    return videoCtrlGroup;
}

void MainWindow::irImgLabelMouseMoved(QPoint) { }
void MainWindow::irImgLabelMousePressed(QPoint) { }
void MainWindow::rgbImgLabelMouseMoved(QPoint) { }
void MainWindow::rgbImgLabelMousePressed(QPoint) { }
void MainWindow::update_task() { }
int MainWindow::setImgUpdateState() { return 0; }
void MainWindow::showRgbBtnClickAct() { }
void MainWindow::showIrBtnClickAct() { }
void MainWindow::showMixBtnClickAct() { }
void MainWindow::saveRgbPngBtnClickAct() { }
void MainWindow::saveIrPngBtnClickAct() { }
void MainWindow::saveMixPngBtnClickAct() { }
void MainWindow::saveRgbRawBtnClickAct() { }
void MainWindow::saveIrRawBtnClickAct() { }
void MainWindow::saveMixRawBtnClickAct() { }
void MainWindow::getTofDistBtnClickAct() { }
