#include "app/MainWindow.h"

#include "app/BusyShield.h"
#include "app/TimerWake.h"
#include "ui/look/AppLook.h"

#include "link/CmdClient.h"
#include "listen/WatchServer.h"
#include "ui/hintlog/HintLog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    imgHeight = 720;
    imgWidth = 540;
    imgUpdateState = 0;
    buildWindow();
    watchServer = new WatchServer(watchText, this);
    cmdClient = new CmdClient(infoText, this);
    busyShield = new BusyShield(this);
    connect(cmdClient, &CmdClient::busyChanged, busyShield, &BusyShield::setBusy);
    setConnPanelsEnabled(false);
    updateTimer = new QTimer(this);
    updateTimer->setObjectName("updateTimer");
    // Frames follow one another at the interval itself, not within 5% of it.
    updateTimer->setTimerType(Qt::PreciseTimer);
    connect(updateTimer, &QTimer::timeout, this, &MainWindow::update_task);
    updateWake = new TimerWake(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWindow()
{
    setWindowTitle(tr("Manova"));
    setWindowIcon(look::appIcon());

    panels = new QWidget(this);
    auto* row = new QHBoxLayout(panels);

    auto* left = new QVBoxLayout;
    left->addWidget(buildImgPanel());
    left->addStretch();
    auto* ctrlRow = new QHBoxLayout;
    ctrlRow->addWidget(buildVideoCtrlPanel());
    ctrlRow->addStretch();
    ctrlRow->addWidget(buildUserOpPanel());
    left->addLayout(ctrlRow);

    auto* right = new QVBoxLayout;
    right->addWidget(buildWatchPanel());
    right->addStretch();
    right->addWidget(buildHintPanel());
    right->addStretch();
    right->addWidget(buildSettingsPanel());
    right->addStretch();
    right->addWidget(buildConnPanel());

    row->addLayout(left);
    row->addStretch();
    row->addLayout(right);
    panelMargins = row->contentsMargins();
    setCentralWidget(panels);

    setFixedSize(sizeHint());
    fitScreen();
}

void MainWindow::fitScreen()
{
    if (const QScreen* shown = screen())
        fitInto(shown->availableGeometry());
}

void MainWindow::fitInto(const QRect& available)
{
    // From the panels' own size and margins, unscrolled.
    if (auto* scroll = qobject_cast<QScrollArea*>(centralWidget())) {
        scroll->takeWidget();
        delete takeCentralWidget();
        setCentralWidget(panels);
    }
    panels->layout()->setContentsMargins(panelMargins);
    panels->setMinimumSize(0, 0);
    panels->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize content = panels->sizeHint();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const look::WindowFit fit = look::fitWindow(content, panelMargins.left() + panelMargins.right(),
        available, look::kFrameAllowance, scrollBar);
    // The side margins give up what the width lacks, half each.
    const int narrowBy = content.width() - fit.content.width();
    panels->layout()->setContentsMargins(panelMargins.left() - narrowBy / 2, panelMargins.top(),
        panelMargins.right() - (narrowBy - narrowBy / 2), panelMargins.bottom());
    if (fit.window == fit.content) {
        setFixedSize(fit.window);
        return;
    }
    // The panels keep their fixed layout and scroll inside the screen's free
    // area, so that every one of them can be reached.
    takeCentralWidget();
    panels->setFixedSize(fit.content);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("windowScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(panels);
    setCentralWidget(scroll);
    setFixedSize(fit.window);
    move(available.topLeft());
    // Connecting comes first: the window opens on the Device Connect panel.
    connIntoView = true;
    if (isVisible())
        showConnPanel();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (connIntoView)
        showConnPanel();
}

void MainWindow::showConnPanel()
{
    connIntoView = false;
    if (auto* scroll = qobject_cast<QScrollArea*>(centralWidget()))
        scroll->ensureWidgetVisible(connGroup);
}

QGroupBox* MainWindow::buildHintPanel()
{
    auto* group = new QGroupBox(tr("Hint"), this);
    group->setObjectName("hintGroup");
    hintGroup = group;
    auto* box = new QVBoxLayout(group);
    infoText = hintlog::newLog(group, QStringLiteral("infoText"));
    box->addWidget(infoText);
    auto* clearBtn = new QPushButton(tr("Clear"), group);
    clearBtn->setObjectName("clearInfoTextBtn");
    box->addWidget(clearBtn, 0, Qt::AlignRight);
    connect(clearBtn, &QPushButton::clicked, this, &MainWindow::clearInfoTextBtnClickAct);
    return group;
}

QGroupBox* MainWindow::buildConnPanel()
{
    auto* group = new QGroupBox(tr("Device Connect"), this);
    group->setObjectName("connGroup");
    connGroup = group;
    auto* row = new QHBoxLayout(group);
    auto* grid = new QGridLayout;

    auto addRow = [&](int r, const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, group);
        label->setFixedSize(70, 25);
        field->setFixedSize(100, 25);
        grid->addWidget(label, r, 0);
        grid->addWidget(field, r, 1);
    };

    connModeCombo = new QComboBox(group);
    connModeCombo->setObjectName("connModeCombo");
    connModeCombo->addItem(tr("Ethernet"), QStringLiteral("Net"));
    connModeCombo->addItem(tr("USB"), QStringLiteral("USB"));
    connModeCombo->addItem(tr("Serial Port"), QStringLiteral("Uart"));
    connModeCombo->setCurrentIndex(0);
    addRow(0, tr("Mode："), connModeCombo);

    ipEdit = new QLineEdit(QStringLiteral("192.168.31.5"), group);
    ipEdit->setObjectName("ipEdit");
    addRow(1, tr("IP:"), ipEdit);

    portSpin = new QSpinBox(group);
    portSpin->setObjectName("portSpin");
    portSpin->setRange(0, 65535);
    portSpin->setValue(20086);
    addRow(2, tr("Port："), portSpin);

    auto* buttons = new QVBoxLayout;
    openBtn = new QPushButton(tr("Connect"), group);
    openBtn->setObjectName("openBtn");
    openBtn->setFixedSize(120, 45);
    closeBtn = new QPushButton(tr("Disconnect"), group);
    closeBtn->setObjectName("closeBtn");
    closeBtn->setFixedSize(120, 45);
    buttons->addWidget(openBtn);
    buttons->addWidget(closeBtn);
    connect(openBtn, &QPushButton::clicked, this, &MainWindow::openBtnClickAct);
    // Enter in the IP or Port field connects as the button does; the spin
    // box passes its Enter on as its field's returnPressed.
    connect(ipEdit, &QLineEdit::returnPressed, this, &MainWindow::openBtnClickAct);
    connect(portSpin->findChild<QLineEdit*>(), &QLineEdit::returnPressed, this,
        &MainWindow::openBtnClickAct);
    connect(closeBtn, &QPushButton::clicked, this, &MainWindow::closeBtnClickAct);

    row->addLayout(grid);
    row->addStretch(1);
    row->addLayout(buttons);
    row->addStretch(1);
    return group;
}

void MainWindow::clearInfoTextBtnClickAct()
{
    infoText->clear();
}

void MainWindow::setConnPanelsEnabled(bool on)
{
    for (QGroupBox* g : { videoCtrlGroup, userOpGroup, settingsGroup, watchGroup }) {
        if (g)
            g->setEnabled(on);
    }
}

void MainWindow::enableConnAct()
{
    setConnPanelsEnabled(true);
}

void MainWindow::disableConnAct()
{
    setConnPanelsEnabled(false);
}

void MainWindow::openBtnClickAct()
{
    if (openBtn->text() == tr("Refresh Connect"))
        stopPreview();

    const QByteArray ip = ipEdit->text().trimmed().toUtf8();
    const quint16 port = quint16(portSpin->value());
    if (!cmdClient->connectDevice(ip.constData(), port)) {
        hintlog::append(infoText, tr("Fail to connect the device."));
        return;
    }
    setConnPanelsEnabled(true);
    hintlog::append(infoText, tr("Device connected."));
    openBtn->setText(tr("Refresh Connect"));
    // Restart listening, which also tells the terminal where to send.
    if (openWatchBtn->text() != tr("Start Listening"))
        openWatchBtnClickAct();
    openWatchBtnClickAct();
}

void MainWindow::closeBtnClickAct()
{
    if (openBtn->text() == tr("Connect"))
        return;
    stopPreview();
    if (openWatchBtn->text() == tr("Stop Listening"))
        openWatchBtnClickAct();
    setConnPanelsEnabled(false);
    cmdClient->disconnectDevice();
    openBtn->setText(tr("Connect"));
    hintlog::append(infoText, tr("The connection has been abandoned."));
}
