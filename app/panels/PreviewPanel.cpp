// The image panel and the Video Control panel: the views, the pixel
// read-out, the preview toggles and the captures.

#include "app/panels/PreviewPanel.h"

#include "app/panels/ImageCapture.h"
#include "app/panels/ImgLabel.h"
#include "app/panels/PreviewState.h"
#include "files/LocalFile.h"
#include "files/OutputDir.h"
#include "files/RawImage.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/LineHeight.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

using namespace preview;

namespace {

// Lays out two camera views with a pixel read-out and a grid of preview and save buttons, and
// turns their events into calls on a PreviewController. The controller owns the timer, the receive
// buffers and the current job; this class reads those buffers for the read-out and the saves. The
// toggle buttons carry their state in their captions, which the click handlers compare and change,
// while the controller's job decides which of them are enabled. Saves report their outcome as a
// line in the hint log.
const QSize kViewSize(480, 640);

// Wraps the bytes without copying them, so data must outlive the image. The stride is given as
// width because the rows are packed, without QImage's usual padding to four bytes.
QImage grey(uchar* data, int width, int height)
{
    return QImage(data, width, height, width, QImage::Format_Grayscale8);
}

} // namespace

PreviewPanel::PreviewPanel(QWidget* window, const PanelContext* context)
    : QObject(window)
    , m_context(context)
{
    // The order matters: this makes m_preview, on which the video panel calls follow().
    buildImgPanel(window);
    buildVideoCtrlPanel(window);
}

PreviewPanel::~PreviewPanel() = default;

void PreviewPanel::buildImgPanel(QWidget* window)
{
    m_imgGroup = new QGroupBox(window);
    m_imgGroup->setObjectName("imgGroup");
    auto column = [this, window](const QString& caption, const char* name) {
        auto* box = new QVBoxLayout;
        auto* title = new QLabel(caption, m_imgGroup);
        look::setOneLineHigh(title);
        box->addWidget(title, 1);
        QPixmap empty(kViewSize);
        empty.fill(Qt::lightGray);
        auto* view = new ImgLabel(window);
        view->setObjectName(name);
        view->setScaledContents(true);
        view->setMargin(0);
        // A fixed size: a new frame then lays nothing out again.
        view->setFixedSize(kViewSize);
        view->setPixmap(empty);
        box->addWidget(view);
        return std::pair { box, view };
    };
    const auto [rgbColumn, rgbView] = column(tr("Palmprint"), "rgbImgLabel");
    const auto [irColumn, irView] = column(tr("Palm Vein"), "irImgLabel");
    auto* row = new QHBoxLayout;
    row->addLayout(rgbColumn);
    row->addStretch(0);
    row->addLayout(irColumn);

    auto* box = new QVBoxLayout(m_imgGroup);
    // box already belongs to m_imgGroup, so adding row also moves the views, made as children of
    // window, under the group.
    box->addLayout(row);
    box->addStretch(0);
    m_pixLabel = new QLabel(tr("Pix(X, Y): value"), m_imgGroup);
    m_pixLabel->setObjectName("pixLabel");
    look::setOneLineHigh(m_pixLabel);
    box->addWidget(m_pixLabel, 0, Qt::AlignHCenter);

    m_preview = new PreviewController(rgbView, irView, m_context, this);
    connect(rgbView, &ImgLabel::mouseMoved, this, &PreviewPanel::rgbImgLabelMouseMoved);
    connect(rgbView, &ImgLabel::mousePressed, this, &PreviewPanel::rgbImgLabelMousePressed);
    connect(irView, &ImgLabel::mouseMoved, this, &PreviewPanel::irImgLabelMouseMoved);
    connect(irView, &ImgLabel::mousePressed, this, &PreviewPanel::irImgLabelMousePressed);
}

void PreviewPanel::buildVideoCtrlPanel(QWidget* window)
{
    m_videoCtrlGroup = new QGroupBox(tr("Video Control"), window);
    m_videoCtrlGroup->setObjectName("videoCtrlGroup");
    m_videoCtrlGroup->setFixedWidth(480);
    auto* grid = new QGridLayout(m_videoCtrlGroup);

    using Slot = void (PreviewPanel::*)();
    auto button = [&](const QString& caption, const char* name, int r, int c, Slot slot) {
        auto* b = new QPushButton(caption, m_videoCtrlGroup);
        b->setObjectName(name);
        b->setFixedSize(150, 36);
        grid->addWidget(b, r, c);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    m_showRgbBtn
        = button(tr("Palmprint Preview"), "showRgbBtn", 0, 0, &PreviewPanel::showRgbBtnClickAct);
    m_showIrBtn
        = button(tr("Palm Vein Preview"), "showIrBtn", 0, 1, &PreviewPanel::showIrBtnClickAct);
    m_showMixBtn
        = button(tr("Joint Preview"), "showMixBtn", 0, 2, &PreviewPanel::showMixBtnClickAct);
    // The save buttons are not passed to follow(), so a running job does not disable them.
    button(tr("Save Palmprint PNG"), "saveRgbPngBtn", 1, 0, &PreviewPanel::saveRgbPngBtnClickAct);
    button(tr("Save Palm Vein PNG"), "saveIrPngBtn", 1, 1, &PreviewPanel::saveIrPngBtnClickAct);
    button(tr("Save Joint PNG"), "saveJointPngBtn", 1, 2, &PreviewPanel::saveMixPngBtnClickAct);
    button(tr("Save Palmprint RAW"), "saveRgbRawBtn", 2, 0, &PreviewPanel::saveRgbRawBtnClickAct);
    button(tr("Save Palm Vein RAW"), "saveIrRawBtn", 2, 1, &PreviewPanel::saveIrRawBtnClickAct);
    button(tr("Save Joint RAW"), "saveJointRawBtn", 2, 2, &PreviewPanel::saveMixRawBtnClickAct);

    // Each toggle is enabled while the job is Idle or its own: during State::Ir only m_showIrBtn
    // can be clicked, to stop it, and during State::Tof none of the three.
    m_preview->follow(m_showRgbBtn, State::Rgb);
    m_preview->follow(m_showIrBtn, State::Ir);
    m_preview->follow(m_showMixBtn, State::Mix);
}

// ---- pixel read-out ------------------------------------------------------------

void PreviewPanel::showPixel(QPoint pos, const PreviewController::ImgPane& pane)
{
    // The image stays null until a first frame is shown, so the buffer's initial zeros are not
    // reported as pixels.
    if (pane.image.isNull())
        return;
    // The view shows the image at 8/9 of its size, so (240, 320) becomes column 270, row 360 and
    // index 360 * 540 + 270 = 194670. The mapping is fixed to a 480 x 640 view, so kViewSize
    // cannot change alone.
    const int index = capture::pixelIndex(pos);
    if (index < 0)
        return;
    m_pixLabel->setText(
        tr("Pt[%1, %2]: %3").arg(pos.x()).arg(pos.y()).arg(pane.imgBuf[size_t(index)]));
}

void PreviewPanel::irImgLabelMouseMoved(QPoint pos)
{
    showPixel(pos, m_preview->ir());
}

void PreviewPanel::rgbImgLabelMouseMoved(QPoint pos)
{
    showPixel(pos, m_preview->rgb());
}

void PreviewPanel::irImgLabelMousePressed(QPoint) { }
void PreviewPanel::rgbImgLabelMousePressed(QPoint) { }

// ---- the toggles ------------------------------------------------------------------

void PreviewPanel::showRgbBtnClickAct()
{
    // toggle() starts the job when the caption equals the idle text; otherwise it stops the job
    // and restores that text. The idle text must therefore match the caption given in
    // buildVideoCtrlPanel(), or the first click would start nothing.
    m_preview->toggle(
        m_showRgbBtn, tr("Palmprint Preview"), tr("Stop Collecting"), State::Rgb, kIntervalMs);
}

void PreviewPanel::showIrBtnClickAct()
{
    m_preview->toggle(
        m_showIrBtn, tr("Palm Vein Preview"), tr("Stop Collecting"), State::Ir, kIntervalMs);
}

void PreviewPanel::showMixBtnClickAct()
{
    m_preview->toggle(
        m_showMixBtn, tr("Joint Preview"), tr("Stop Collecting"), State::Mix, kIntervalMs);
}

void PreviewPanel::resetEnrollPreview()
{
    // The lower-case caption is the one Enroll leaves behind when it stops a
    // preview; the button's own idle caption never matches it.
    if (m_showIrBtn->text() == tr("palm vein preview")) {
        startEnrollPreview();
    } else {
        // Stops whichever job is running, not just the palm vein one, and does nothing when Idle.
        // The caption set next sends the following call into the other branch, so calls alternate
        // between stopping and starting unless the caption changes in between.
        m_preview->stopPreview();
        m_showIrBtn->setText(tr("palm vein preview"));
    }
}

void PreviewPanel::startEnrollPreview()
{
    m_showIrBtn->setText(tr("stop collecting"));
    m_preview->start(State::Ir, kIntervalMs);
}

// ---- saves --------------------------------------------------------------------

void PreviewPanel::savePng(const QImage& image, const char* prefix)
{
    QTextEdit* log = m_context->hintLog;
    const QString name
        = capture::pngName(files::outputdir::path(), prefix, QDateTime::currentDateTime());
    // Encoded in memory and put in place whole, never a half-written PNG.
    QByteArray png;
    QBuffer buffer(&png);
    // Each step runs only if the one before it succeeded, so a failed encoding never reaches the
    // disk, and a failure at any step ends in the same line.
    if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG")
        && files::localfile::write(name, png))
        hintlog::append(log, tr("Image saved: %1").arg(name));
    else
        hintlog::append(log, tr("Fail to save the image."));
}

void PreviewPanel::savePanePng(
    const PreviewController::ImgPane& pane, const QString& emptyLine, const char* prefix)
{
    if (pane.image.isNull())
        return hintlog::append(m_context->hintLog, emptyLine);
    savePng(pane.image, prefix);
}

std::vector<uchar> PreviewPanel::joint() const
{
    // join() writes through a bare pointer, so the vector gets its full size first. The result is
    // a copy, which later frames do not change.
    std::vector<uchar> out(files::rawimage::kJointBytes);
    files::rawimage::join(
        m_preview->rgb().imgBuf.data(), m_preview->ir().imgBuf.data(), out.data());
    return out;
}

void PreviewPanel::saveRgbPngBtnClickAct()
{
    savePanePng(
        m_preview->rgb(), tr("Empty palmprint image, fail to save it."), capture::kRgbPrefix);
}

void PreviewPanel::saveIrPngBtnClickAct()
{
    savePanePng(m_preview->ir(), tr("Empty palm vein image, fail to save it."), capture::kIrPrefix);
}

void PreviewPanel::saveMixPngBtnClickAct()
{
    std::vector<uchar> both = joint();
    savePng(grey(both.data(), files::rawimage::kJointWidth, PreviewController::kImgHeight),
        capture::kMixPrefix);
}

void PreviewPanel::saveRaw(const QString& caption, const uchar* data, qint64 size)
{
    QTextEdit* log = m_context->hintLog;
    // The dialog runs its own event loop, so preview ticks can go on while it is open, and a
    // receive buffer passed as data may hold a newer frame by the time it is written.
    const QString name = QFileDialog::getSaveFileName(m_imgGroup->window(), caption,
        files::outputdir::path() + QStringLiteral("/img"), tr("Text files (*.bin)"));
    if (!files::rawimage::write(name, reinterpret_cast<const char*>(data), size))
        return hintlog::append(log, tr("Fail to save the image."));
    hintlog::append(log, tr("Image saved：%1").arg(name));
}

void PreviewPanel::saveRgbRawBtnClickAct()
{
    const auto& buf = m_preview->rgb().imgBuf;
    // The pointer stays good while the dialog is open: imgBuf gets its 540 * 720 = 388800 bytes in
    // the controller's constructor, and frames are received into that same storage.
    saveRaw(tr("save palmprint RAW image"), buf.data(), qint64(buf.size()));
}

void PreviewPanel::saveIrRawBtnClickAct()
{
    const auto& buf = m_preview->ir().imgBuf;
    saveRaw(tr("save palm vein RAW image"), buf.data(), qint64(buf.size()));
}

void PreviewPanel::saveMixRawBtnClickAct()
{
    const std::vector<uchar> both = joint();
    // The joint bytes were copied before the dialog opened, so frames arriving meanwhile do not
    // alter them.
    saveRaw(tr("save joint RAW image"), both.data(), qint64(both.size()));
}

} // namespace app
