// The preview loop: the timer, the frames it fetches and the panes that show them.

#include "app/panels/PreviewController.h"

#include "app/panels/BusyShield.h"
#include "app/panels/ImgLabel.h"
#include "app/panels/TimerWake.h"
#include "link/CmdClient.h"
#include "ui/hintlog/HintLog.h"
#include "words/Words.h"

#include <QPushButton>
#include <QTimer>

namespace app {

using namespace preview;

PreviewController::PreviewController(
    ImgLabel* rgbView, ImgLabel* irView, const PanelContext* context, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
    for (const auto& [pane, view] : { std::pair { &m_rgb, rgbView }, { &m_ir, irView } }) {
        pane->imgLabel = view;
        pane->imgBuf.assign(size_t(kImgWidth) * size_t(kImgHeight), 0);
        pane->frame = QImage(
            pane->imgBuf.data(), kImgWidth, kImgHeight, kImgWidth, QImage::Format_Grayscale8);
    }
    m_timer = new QTimer(this);
    m_timer->setObjectName("updateTimer");
    // Frames follow one another at the interval itself, not within 5% of it.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &PreviewController::update_task);
    m_wake = new TimerWake(this);
}

PreviewController::~PreviewController() = default;

void PreviewController::follow(QPushButton* toggle, State state)
{
    connect(this, &PreviewController::jobChanged, toggle,
        [toggle, state](State job) { toggle->setEnabled(job == State::Idle || job == state); });
}

int PreviewController::setImgUpdateState()
{
    emit jobChanged(m_state);
    return 0;
}

void PreviewController::start(State state, int intervalMs)
{
    m_state = state;
    setImgUpdateState();
    armUpdateTimer(intervalMs);
}

void PreviewController::toggle(
    QPushButton* button, const QString& idle, const QString& running, State state, int intervalMs)
{
    if (button->text() == idle) {
        button->setText(running);
        start(state, intervalMs);
        return;
    }
    stopPreview();
    button->setText(idle);
}

void PreviewController::armUpdateTimer(int ms)
{
    m_timer->start(ms);
    m_wake->armIn(ms);
}

void PreviewController::stopPreview()
{
    if (m_state == State::Idle)
        return;
    m_timer->stop();
    m_wake->disarm();
    m_state = State::Idle;
    emit jobChanged(State::Idle);
}

void PreviewController::failImgUpdate(const QString& line)
{
    hintlog::append(m_context->hintLog, line);
    // Captions stay: the job's button still reads its running caption.
    stopPreview();
}

void PreviewController::showFrame(ImgPane* pane)
{
    // The receive buffer holds the shown frame until the next one is shown;
    // the view scales it as it paints.
    pane->image = pane->frame;
    pane->imgLabel->setFrame(pane->frame);
}

void PreviewController::update_task()
{
    if (m_state == State::Idle) {
        m_timer->stop();
        setImgUpdateState();
        return;
    }
    const int interval = m_state == State::Tof ? kTofIntervalMs : kIntervalMs;
    CmdClient* client = m_context->client;
    // A tick inside another command's wait must not start an exchange of its own.
    if (client->isBusy()) {
        armUpdateTimer(interval);
        return;
    }
    // The preview's frames leave the cursor and the input alone: Stop and the
    // pixel read-out are used while they run.
    const BusyShield::Exempt previewWait(m_context->busy);

    // The timer is re-armed as soon as a frame is in, so that showing it
    // overlaps the interval instead of lengthening every frame.
    switch (m_state) {
    case State::Rgb:
        if (!client->getRgbImg(m_rgb.imgBuf.data()))
            return failImgUpdate(words::shown(words::kPalmprintFailed));
        armUpdateTimer(interval);
        showFrame(&m_rgb);
        break;
    case State::Ir:
        if (!client->getIrImg(m_ir.imgBuf.data()))
            return failImgUpdate(words::shown(words::kVeinFailed));
        armUpdateTimer(interval);
        showFrame(&m_ir);
        break;
    case State::Mix:
        if (!client->getMixImg(m_rgb.imgBuf.data(), m_ir.imgBuf.data()))
            return failImgUpdate(words::shown(words::kImageFailed));
        armUpdateTimer(interval);
        showFrame(&m_ir);
        showFrame(&m_rgb);
        break;
    case State::Tof: {
        quint16 distance = 0;
        if (!client->getTofDist(&distance))
            return failImgUpdate(words::shown(words::kImageFailed));
        armUpdateTimer(interval);
        hintlog::append(m_context->hintLog, tr("TOF: %1").arg(distance));
        break;
    }
    case State::Idle:
        return;
    }
}

} // namespace app
