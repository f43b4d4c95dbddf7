// The main window's shell: the panels and their layout, fitting to the
// screen, connect and disconnect, and the forwards to the panels.

#include "app/MainWindow.h"

#include "app/panels/BusyShield.h"
#include "app/panels/ConnPanel.h"
#include "app/panels/HintPanel.h"
#include "app/panels/PreviewPanel.h"
#include "app/panels/SettingsPanel.h"
#include "app/panels/UserOpPanel.h"
#include "app/panels/WatchPanel.h"
#include "link/CmdClient.h"
#include "listen/WatchServer.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/AppLook.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

using namespace app;

namespace {

// What the panels share, made before any of them: the listening server, the
// client, whose lines go into the hint log, and the busy shield over its waits.
PanelContext makeContext(MainWindow* window, const HintPanel& hint)
{
    // The window keeps the finished context const, so the panels can rely on these pointers not
    // being replaced.
    PanelContext context;
    context.hintLog = hint.log();
    context.hintGroup = hint.group();
    context.watchServer = new WatchServer(window);
    context.client = new CmdClient(window);
    hintlog::attach(context.client, &CmdClient::hintLine, context.hintLog);
    context.busy = new BusyShield(window);
    // The shield follows the client's waits, except while a BusyShield::Exempt object lives:
    // setBusy() returns at once during that time.
    QObject::connect(context.client, &CmdClient::busyChanged, context.busy, &BusyShield::setBusy);
    return context;
}

} // namespace

// Members are initialized in the order of their declaration, so m_hint must stay declared before
// m_context, whose initializer dereferences it.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_hint(new HintPanel(this))
    , m_context(makeContext(this, *m_hint))
{
    buildWindow();
    setConnPanelsEnabled(false);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWindow()
{
    setWindowTitle(tr("Manova"));
    setWindowIcon(look::appIcon());

    m_panels = new QWidget(this);
    auto* row = new QHBoxLayout(m_panels);

    m_preview = new PreviewPanel(this, &m_context);
    // UserOpPanel is given the preview's controller, so PreviewPanel has to be built before it.
    m_userOp = new UserOpPanel(this, &m_context, m_preview->controller());
    // m_conn is still null here. The lambda reads the member when it is called, so the panel must
    // not ask for the host before ConnPanel is made below.
    m_watch = new WatchPanel(this, &m_context, [this] { return m_conn->host(); });
    m_hint->place(this);
    m_settings = new SettingsPanel(this, &m_context);
    m_conn = new ConnPanel(this);
    // UserOpPanel is not handed PreviewPanel itself; through these signals it resets and starts
    // the enrollment preview.
    connect(
        m_userOp, &UserOpPanel::enrollPreviewReset, m_preview, &PreviewPanel::resetEnrollPreview);
    connect(
        m_userOp, &UserOpPanel::enrollPreviewStarted, m_preview, &PreviewPanel::startEnrollPreview);
    connect(m_conn, &ConnPanel::connectRequested, this, &MainWindow::openBtnClickAct);
    connect(m_conn, &ConnPanel::disconnectRequested, this, &MainWindow::closeBtnClickAct);

    auto* left = new QVBoxLayout;
    left->addWidget(m_preview->imgGroup());
    left->addStretch();
    auto* ctrlRow = new QHBoxLayout;
    ctrlRow->addWidget(m_preview->videoCtrlGroup());
    ctrlRow->addStretch();
    ctrlRow->addWidget(m_userOp->group());
    left->addLayout(ctrlRow);

    auto* right = new QVBoxLayout;
    right->addWidget(m_watch->group());
    right->addStretch();
    right->addWidget(m_hint->group());
    right->addStretch();
    right->addWidget(m_settings->group());
    right->addStretch();
    right->addWidget(m_conn->group());

    row->addLayout(left);
    row->addStretch();
    row->addLayout(right);
    // Kept before a fit can narrow them: fitInto() starts from these margins each time, so
    // repeated fits do not add up.
    m_panelMargins = row->contentsMargins();
    setCentralWidget(m_panels);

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
        // takeWidget() gives the panels back first, because deleting a scroll area deletes the
        // widget it holds. takeCentralWidget() then hands over the scroll area, which has to be
        // deleted here.
        scroll->takeWidget();
        delete takeCentralWidget();
        setCentralWidget(m_panels);
    }
    // An earlier fit may have narrowed the margins and fixed the panels' size, so both are undone
    // before sizeHint() is read.
    m_panels->layout()->setContentsMargins(m_panelMargins);
    m_panels->setMinimumSize(0, 0);
    m_panels->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize content = m_panels->sizeHint();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const look::WindowFit fit
        = look::fitWindow(content, m_panelMargins.left() + m_panelMargins.right(), available,
            look::kFrameAllowance, scrollBar);
    // The side margins give up what the width lacks, half each.
    const int narrowBy = content.width() - fit.content.width();
    // With narrowBy 7 the left margin loses 7 / 2 = 3 and the right one 7 - 3 = 4, so the odd
    // pixel is not lost; with 0 both keep their width.
    m_panels->layout()->setContentsMargins(m_panelMargins.left() - narrowBy / 2,
        m_panelMargins.top(), m_panelMargins.right() - (narrowBy - narrowBy / 2),
        m_panelMargins.bottom());
    // Equal sizes mean that nothing scrolls, and the panels stay the central widget themselves.
    // m_connIntoView may still be set from an earlier fit; showConnPanel() then finds no scroll
    // area and only clears it.
    if (fit.window == fit.content) {
        setFixedSize(fit.window);
        return;
    }
    // The panels keep their fixed layout and scroll inside the screen's free
    // area, so that every one of them can be reached.
    takeCentralWidget();
    // A QScrollArea does not resize its widget by default, so the panels keep this size and the
    // area scrolls over it.
    m_panels->setFixedSize(fit.content);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("windowScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_panels);
    setCentralWidget(scroll);
    setFixedSize(fit.window);
    move(available.topLeft());
    // Connecting comes first: the window opens on the Device Connect panel.
    m_connIntoView = true;
    // A window not yet shown has no final panel positions to scroll to, so showEvent() does it
    // later.
    if (isVisible())
        showConnPanel();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Happens at most once after a fit that scrolls: showConnPanel() clears the flag, so hiding
    // and showing the window again keeps the operator's scroll position.
    if (m_connIntoView)
        showConnPanel();
}

void MainWindow::showConnPanel()
{
    m_connIntoView = false;
    if (auto* scroll = qobject_cast<QScrollArea*>(centralWidget()))
        scroll->ensureWidgetVisible(m_conn->group());
}

// ---- connect and disconnect ------------------------------------------------------

void MainWindow::setConnPanelsEnabled(bool on)
{
    // The image panel, Hint and Device Connect are left out: with Device Connect disabled, the
    // operator could not start a connection.
    for (QGroupBox* g :
        { m_preview->videoCtrlGroup(), m_userOp->group(), m_settings->group(), m_watch->group() })
        g->setEnabled(on);
}

// Changes only what can be clicked; the client and the connected state in ConnPanel stay as they
// are.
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
    // Connect also serves to reconnect: a running preview is stopped before the client connects
    // again.
    if (m_conn->isConnected())
        m_preview->controller()->stopPreview();

    const QByteArray ip = m_conn->host().toUtf8();
    if (!m_context.client->connectDevice(ip.constData(), m_conn->port())) {
        hintlog::append(m_context.hintLog, tr("Fail to connect the device."));
        return;
    }
    setConnPanelsEnabled(true);
    hintlog::append(m_context.hintLog, tr("Device connected."));
    m_conn->setConnected(true);
    // Restart listening, which also tells the terminal where to send.
    if (m_watch->isListening())
        m_watch->openWatchBtnClickAct();
    // openWatchBtnClickAct() switches listening over, so it is called twice when listening was on
    // (off, then on again) and once when it was off.
    m_watch->openWatchBtnClickAct();
}

void MainWindow::closeBtnClickAct()
{
    if (!m_conn->isConnected())
        return;
    // Preview and listening are stopped first, while the client is still connected;
    // disconnectDevice() comes only after that, when the panels take no more clicks.
    m_preview->controller()->stopPreview();
    if (m_watch->isListening())
        m_watch->openWatchBtnClickAct();
    setConnPanelsEnabled(false);
    m_context.client->disconnectDevice();
    m_conn->setConnected(false);
    hintlog::append(m_context.hintLog, tr("The connection has been abandoned."));
}

// ---- forwards to the panels ----------------------------------------------------------

// One line each: the names stay the window's, the bodies are the panels'.
// clang-format off
void MainWindow::irImgLabelMouseMoved(QPoint pos) { m_preview->irImgLabelMouseMoved(pos); }
// The forwards dereference their panel without a check, so they may be called only after
// buildWindow() has made it.
void MainWindow::irImgLabelMousePressed(QPoint pos) { m_preview->irImgLabelMousePressed(pos); }
void MainWindow::rgbImgLabelMouseMoved(QPoint pos) { m_preview->rgbImgLabelMouseMoved(pos); }
void MainWindow::rgbImgLabelMousePressed(QPoint pos) { m_preview->rgbImgLabelMousePressed(pos); }
// These two go past PreviewPanel straight to its controller, the object on which connect and
// disconnect stop the preview.
void MainWindow::update_task() { m_preview->controller()->update_task(); }
int MainWindow::setImgUpdateState() { return m_preview->controller()->setImgUpdateState(); }
void MainWindow::showRgbBtnClickAct() { m_preview->showRgbBtnClickAct(); }
void MainWindow::showIrBtnClickAct() { m_preview->showIrBtnClickAct(); }
void MainWindow::showMixBtnClickAct() { m_preview->showMixBtnClickAct(); }
void MainWindow::saveRgbPngBtnClickAct() { m_preview->saveRgbPngBtnClickAct(); }
void MainWindow::saveIrPngBtnClickAct() { m_preview->saveIrPngBtnClickAct(); }
void MainWindow::saveMixPngBtnClickAct() { m_preview->saveMixPngBtnClickAct(); }
void MainWindow::saveRgbRawBtnClickAct() { m_preview->saveRgbRawBtnClickAct(); }
void MainWindow::saveIrRawBtnClickAct() { m_preview->saveIrRawBtnClickAct(); }
void MainWindow::saveMixRawBtnClickAct() { m_preview->saveMixRawBtnClickAct(); }

void MainWindow::clearWatchTextBtnClickAct() { m_watch->clearWatchTextBtnClickAct(); }
void MainWindow::openWatchBtnClickAct() { m_watch->openWatchBtnClickAct(); }

void MainWindow::clearInfoTextBtnClickAct() { m_hint->clearInfoTextBtnClickAct(); }

// Disabling a group box stops clicks on its buttons but not a direct call of these slots, which
// reaches the panel whatever the state of the connection.
void MainWindow::addUserBtnClickAct() { m_userOp->addUserBtnClickAct(); }
void MainWindow::enrollBtnClickAct() { m_userOp->enrollBtnClickAct(); }
void MainWindow::recgBtnClickAct() { m_userOp->recgBtnClickAct(); }
void MainWindow::getTofDistBtnClickAct() { m_userOp->getTofDistBtnClickAct(); }
void MainWindow::idealBtnClickAct() { m_userOp->idealBtnClickAct(); }
void MainWindow::delUserBtnClickAct() { m_userOp->delUserBtnClickAct(); }
void MainWindow::getUserListBtnClickAct() { m_userOp->getUserListBtnClickAct(); }
void MainWindow::exportUserInfoBtnClickAct() { m_userOp->exportUserInfoBtnClickAct(); }
void MainWindow::clearUserBtnClickAct() { m_userOp->clearUserBtnClickAct(); }
void MainWindow::remoteEnrollBtnClickAct() { m_userOp->remoteEnrollBtnClickAct(); }
void MainWindow::clearUserFeatBtnClickAct() { m_userOp->clearUserFeatBtnClickAct(); }
void MainWindow::importFeatureBtnClickAct() { m_userOp->importFeatureBtnClickAct(); }

void MainWindow::getSysInfoBtnClickAct() { m_settings->getSysInfoBtnClickAct(); }
void MainWindow::manuCfgBtnClickAct() { m_settings->manuCfgBtnClickAct(); }
void MainWindow::restartBtnClickAct() { m_settings->restartBtnClickAct(); }
void MainWindow::sysCfgBtnClickAct() { m_settings->sysCfgBtnClickAct(); }
void MainWindow::recordBtnClickAct() { m_settings->recordBtnClickAct(); }
void MainWindow::rebootBtnClickAct() { m_settings->rebootBtnClickAct(); }
void MainWindow::devCfgAct() { m_settings->devCfgAct(); }
void MainWindow::qrcodeBtnClickAct() { m_settings->qrcodeBtnClickAct(); }
void MainWindow::getModeBtnClickAct() { m_settings->getModeBtnClickAct(); }
// clang-format on
