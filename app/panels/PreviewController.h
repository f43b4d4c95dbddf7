#pragma once

// The live preview behind the image panel: the preview timer and its wake-up,
// the two image panes with their receive buffers, and the state that says
// what the timer fetches (a camera, both, or the palm height). The toggles
// that start and stop a job belong to the panels that show them; they follow
// the state through follow(), and each click goes through start() or
// stopPreview().

#include "app/panels/PanelContext.h"
#include "app/panels/PreviewState.h"
#include "app/panels/PreviewToggles.h"

#include <QImage>
#include <QObject>

#include <vector>

class ImgLabel;
class QPushButton;
class QTimer;

namespace app {

class TimerWake;

class PreviewController : public QObject, public PreviewToggles
{
    Q_OBJECT
public:
    // One side of the image panel, the palmprint (rgb) or the palm vein (ir)
    // camera: the same members twice, so that the paired handlers share a body.
    struct ImgPane
    {
        ImgLabel* imgLabel = nullptr; // the view
        QImage image; // the last frame shown (shares `frame`); null until one arrives
        std::vector<uchar> imgBuf; // the last frame as received
        // A view over imgBuf, built once: a frame is shown without copying the
        // buffer; the view scales it as it paints.
        QImage frame;
    };

    // `rgbView` and `irView` show the frames; `context` gives the client, the
    // busy shield and the hint log when a frame is due.
    PreviewController(ImgLabel* rgbView, ImgLabel* irView, const PanelContext* context,
        QObject* parent = nullptr);
    ~PreviewController() override;

    static constexpr int kImgWidth = 540;
    static constexpr int kImgHeight = 720;

    const ImgPane& rgb() const { return m_rgb; }
    const ImgPane& ir() const { return m_ir; }

    void follow(QPushButton* toggle, preview::State state) override;
    // Runs the job `state` every `intervalMs`.
    void start(preview::State state, int intervalMs);
    void toggle(QPushButton* button, const QString& idle, const QString& running,
        preview::State state, int intervalMs) override;
    // Stops a running preview or palm-height reading (a toggle, reconnect,
    // disconnect): timer stopped, state Idle, every toggle enabled.
    void stopPreview();
    // Sets the toggles' enabled flags from the state.
    int setImgUpdateState();
    // One tick of the timer: fetches and shows a frame or the palm height.
    void update_task();

signals:
    // The job now running, or Idle; the toggles follow it.
    void jobChanged(app::preview::State state);

private:
    // Starts the preview timer and wakes the event loop when it is due.
    void armUpdateTimer(int ms);
    void failImgUpdate(const QString& line);
    void showFrame(ImgPane* pane);

    const PanelContext* m_context;
    preview::State m_state = preview::State::Idle;
    QTimer* m_timer = nullptr;
    TimerWake* m_wake = nullptr;
    ImgPane m_rgb;
    ImgPane m_ir;
};

} // namespace app
