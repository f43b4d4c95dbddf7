// Image panel, Video Control panel and the preview loop.

#include "app/BusyShield.h"
#include "app/MainWindow.h"
#include "app/TimerWake.h"
#include "app/panels/ImageCapture.h"
#include "app/panels/ImgLabel.h"
#include "app/panels/PreviewState.h"
#include "files/OutputDir.h"
#include "files/RawImage.h"
#include "link/CmdClient.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/LineHeight.h"

#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using namespace preview;
// The size of each view on screen. It is set apart from imgWidth and imgHeight, which size the
// frame buffers; the label scales its contents to fit.
const QSize kViewSize(480, 640);

// The four running states. The idle value 0 is not among them, so callers check for it separately.
bool isImgUpdateJob(int state)
{
    return state == kStateRgb || state == kStateIr || state == kStateMix || state == kStateTof;
}

// Wraps the buffer without copying it, so the buffer must outlive the image and every shallow copy
// of it. One byte per pixel and a line length equal to the width mean that rows follow each other
// without padding.
QImage grey(uchar* data, int width, int height)
{
    return QImage(data, width, height, width, QImage::Format_Grayscale8);
}

} // namespace

QGroupBox* MainWindow::buildImgPanel()
{
    imgGroup = new QGroupBox(this);
    imgGroup->setObjectName("imgGroup");
    // Prepares one pane: a zeroed receive buffer, an image over that buffer, and a label showing
    // plain light grey until a frame arrives. It does not set pane->image, and a null image there
    // is how showPixel() and savePanePng() recognise that no frame was shown yet.
    auto column = [this](const QString& caption, ImgPane* pane, const char* name) {
        // The buffer gets its final size here, before `frame` takes its address. Resizing it later
        // could move the memory and leave `frame` pointing at the old place.
        pane->imgBuf.assign(size_t(imgWidth) * size_t(imgHeight), 0);
        pane->frame = grey(pane->imgBuf.data(), imgWidth, imgHeight);
        auto* box = new QVBoxLayout;
        auto* title = new QLabel(caption, imgGroup);
        look::setOneLineHigh(title);
        box->addWidget(title, 1);
        QPixmap empty(kViewSize);
        empty.fill(Qt::lightGray);
        pane->imgLabel = new ImgLabel(this);
        pane->imgLabel->setObjectName(name);
        pane->imgLabel->setScaledContents(true);
        pane->imgLabel->setMargin(0);
        // A fixed size: a new frame then lays nothing out again.
        pane->imgLabel->setFixedSize(kViewSize);
        pane->imgLabel->setPixmap(empty);
        box->addWidget(pane->imgLabel);
        return box;
    };
    auto* row = new QHBoxLayout;
    row->addLayout(column(tr("Palmprint"), &rgb, "rgbImgLabel"));
    row->addStretch(0);
    row->addLayout(column(tr("Palm Vein"), &ir, "irImgLabel"));

    auto* box = new QVBoxLayout(imgGroup);
    // The views were created as children of the main window. Joining the row to the group box's
    // layout makes the group box their parent.
    box->addLayout(row);
    box->addStretch(0);
    pixLabel = new QLabel(tr("Pix(X, Y): value"), imgGroup);
    pixLabel->setObjectName("pixLabel");
    look::setOneLineHigh(pixLabel);
    box->addWidget(pixLabel, 0, Qt::AlignHCenter);

    connect(rgb.imgLabel, &ImgLabel::mouseMoved, this, &MainWindow::rgbImgLabelMouseMoved);
    connect(rgb.imgLabel, &ImgLabel::mousePressed, this, &MainWindow::rgbImgLabelMousePressed);
    connect(ir.imgLabel, &ImgLabel::mouseMoved, this, &MainWindow::irImgLabelMouseMoved);
    connect(ir.imgLabel, &ImgLabel::mousePressed, this, &MainWindow::irImgLabelMousePressed);
    return imgGroup;
}

QGroupBox* MainWindow::buildVideoCtrlPanel()
{
    videoCtrlGroup = new QGroupBox(tr("Video Control"), this);
    videoCtrlGroup->setObjectName("videoCtrlGroup");
    videoCtrlGroup->setFixedWidth(480);
    auto* grid = new QGridLayout(videoCtrlGroup);

    using Slot = void (MainWindow::*)();
    // Creates a button, places it and stores it through `out`, because the toggles are later
    // enabled, disabled and relabelled through those members.
    auto button = [&](QPushButton** out, const QString& caption, const char* name, int r, int c,
                      Slot slot) {
        auto* b = new QPushButton(caption, videoCtrlGroup);
        b->setObjectName(name);
        b->setFixedSize(150, 36);
        grid->addWidget(b, r, c);
        connect(b, &QPushButton::clicked, this, slot);
        *out = b;
    };
    // The caption must be the same text that showRgbBtnClickAct() passes as idle, since
    // toggleImgUpdate() recognises a stopped toggle by it. The same holds for the other toggles.
    button(
        &showRgbBtn, tr("Palmprint Preview"), "showRgbBtn", 0, 0, &MainWindow::showRgbBtnClickAct);
    button(&showIrBtn, tr("Palm Vein Preview"), "showIrBtn", 0, 1, &MainWindow::showIrBtnClickAct);
    button(&showMixBtn, tr("Joint Preview"), "showMixBtn", 0, 2, &MainWindow::showMixBtnClickAct);
    button(&saveRgbPngBtn, tr("Save Palmprint PNG"), "saveRgbPngBtn", 1, 0,
        &MainWindow::saveRgbPngBtnClickAct);
    button(&saveIrPngBtn, tr("Save Palm Vein PNG"), "saveIrPngBtn", 1, 1,
        &MainWindow::saveIrPngBtnClickAct);
    button(&saveJointPngBtn, tr("Save Joint PNG"), "saveJointPngBtn", 1, 2,
        &MainWindow::saveMixPngBtnClickAct);
    button(&saveRgbRawBtn, tr("Save Palmprint RAW"), "saveRgbRawBtn", 2, 0,
        &MainWindow::saveRgbRawBtnClickAct);
    button(&saveIrRawBtn, tr("Save Palm Vein RAW"), "saveIrRawBtn", 2, 1,
        &MainWindow::saveIrRawBtnClickAct);
    button(&saveJointRawBtn, tr("Save Joint RAW"), "saveJointRawBtn", 2, 2,
        &MainWindow::saveMixRawBtnClickAct);

    // Placed in the User Operation panel's grid by its builder.
    getTofDistBtn = new QPushButton(tr("Get Palm Height"), this);
    getTofDistBtn->setObjectName("getTofDistBtn");
    getTofDistBtn->setFixedSize(100, 28);
    connect(getTofDistBtn, &QPushButton::clicked, this, &MainWindow::getTofDistBtnClickAct);
    return videoCtrlGroup;
}

// ---- pixel read-out ------------------------------------------------------------

void MainWindow::showPixel(QPoint pos, const ImgPane& pane)
{
    // Until the first frame has been shown the buffer holds only zeros, so no value is displayed
    // for them.
    if (pane.image.isNull())
        return;
    const int index = capture::pixelIndex(pos);
    // A negative index means there is no pixel at this point. It has to be caught before the cast
    // to size_t, which would turn -1 into a huge index.
    if (index < 0)
        return;
    pixLabel->setText(
        tr("Pt[%1, %2]: %3").arg(pos.x()).arg(pos.y()).arg(pane.imgBuf[size_t(index)]));
}

void MainWindow::irImgLabelMouseMoved(QPoint pos)
{
    showPixel(pos, ir);
}

void MainWindow::rgbImgLabelMouseMoved(QPoint pos)
{
    showPixel(pos, rgb);
}

// Presses are connected in buildImgPanel() but have no effect; the read-out follows mouse moves.
void MainWindow::irImgLabelMousePressed(QPoint) { }
void MainWindow::rgbImgLabelMousePressed(QPoint) { }

// ---- the toggles and the timer ------------------------------------------------

int MainWindow::setImgUpdateState()
{
    // Enables only the toggle of the running job, or all four when idle. With kStateIr, for
    // example, showIrBtn stays usable to stop the job and the other three are disabled. An unknown
    // state leaves the buttons as they are.
    if (imgUpdateState != 0 && !isImgUpdateJob(imgUpdateState))
        return 0;
    const std::pair<QPushButton*, int> toggles[] = { { showRgbBtn, kStateRgb },
        { showIrBtn, kStateIr }, { showMixBtn, kStateMix }, { getTofDistBtn, kStateTof } };
    for (const auto& [button, state] : toggles)
        button->setEnabled(imgUpdateState == 0 || imgUpdateState == state);
    return 0;
}

void MainWindow::toggleImgUpdate(
    QPushButton* button, const QString& idle, const QString& running, int state, int intervalMs)
{
    // The caption decides between start and stop. After a failed fetch it still reads `running`
    // although the state is 0, so the next click takes the stop path: stopPreview() returns at
    // once, the idle caption comes back, and a further click starts the job again.
    if (button->text() == idle) {
        // Set before setImgUpdateState(), which reads it to choose the button that stays enabled.
        imgUpdateState = state;
        button->setText(running);
        setImgUpdateState();
        armUpdateTimer(intervalMs);
        return;
    }
    stopPreview();
    button->setText(idle);
}

void MainWindow::showRgbBtnClickAct()
{
    toggleImgUpdate(
        showRgbBtn, tr("Palmprint Preview"), tr("Stop Collecting"), kStateRgb, kIntervalMs);
}

void MainWindow::showIrBtnClickAct()
{
    toggleImgUpdate(
        showIrBtn, tr("Palm Vein Preview"), tr("Stop Collecting"), kStateIr, kIntervalMs);
}

void MainWindow::showMixBtnClickAct()
{
    toggleImgUpdate(showMixBtn, tr("Joint Preview"), tr("Stop Collecting"), kStateMix, kIntervalMs);
}

void MainWindow::getTofDistBtnClickAct()
{
    toggleImgUpdate(
        getTofDistBtn, tr("Get Palm Height"), tr("stop collecting"), kStateTof, kTofIntervalMs);
}

// start() also restarts a running timer, so each call counts the interval from now. The wake is
// armed after the timer, so that its deadline does not fall before the timer's.
void MainWindow::armUpdateTimer(int ms)
{
    updateTimer->start(ms);
    updateWake->armIn(ms);
}

void MainWindow::stopPreview()
{
    // Makes the call harmless when nothing runs, which toggleImgUpdate() relies on after a
    // failure.
    if (imgUpdateState == 0)
        return;
    updateTimer->stop();
    // The wake is separate from the timer and would otherwise still wake the loop once for a job
    // that has ended.
    updateWake->disarm();
    imgUpdateState = 0;
    for (QPushButton* b : { showRgbBtn, showIrBtn, showMixBtn, getTofDistBtn }) {
        if (b)
            b->setEnabled(true);
    }
}

// Ends the job after one failed fetch; there is no retry. Since the state returns to 0, all four
// toggles become usable again.
void MainWindow::failImgUpdate(const QString& line)
{
    hintlog::append(infoText, line);
    // Captions stay: the job's button still reads its running caption.
    stopPreview();
}

// Assigning the image is a shallow copy: image, frame and imgBuf share the same pixels. It costs
// no copying per frame, but the next fetch writes into the very pixels that pane->image refers to.
void MainWindow::showFrame(ImgPane* pane)
{
    // The receive buffer holds the shown frame until the next one is shown;
    // the view scales it as it paints.
    pane->image = pane->frame;
    pane->imgLabel->setFrame(pane->frame);
}

// One tick of the running job: fetch, re-arm the timer, then show the result. A failed fetch
// returns through failImgUpdate() before re-arming, so the job ends there.
void MainWindow::update_task()
{
    // A tick that arrives after the job has ended only stops the timer and refreshes the toggles.
    if (imgUpdateState == 0) {
        updateTimer->stop();
        setImgUpdateState();
        return;
    }
    if (!isImgUpdateJob(imgUpdateState))
        return;
    const int interval = imgUpdateState == kStateTof ? kTofIntervalMs : kIntervalMs;
    // A tick inside another command's wait must not start an exchange of its own.
    if (cmdClient->isBusy()) {
        // The tick is put off by a full interval, not dropped, so the preview goes on by itself
        // once the other command is done.
        armUpdateTimer(interval);
        return;
    }
    // The preview's frames leave the cursor and the input alone: Stop and the
    // pixel read-out are used while they run.
    const BusyShield::Exempt previewWait(busyShield);

    // The timer is re-armed as soon as a frame is in, so that showing it
    // overlaps the interval instead of lengthening every frame.
    switch (imgUpdateState) {
    case kStateRgb:
        if (!cmdClient->getRgbImg(rgb.imgBuf.data()))
            return failImgUpdate(tr("Palmprint image acquisition failed."));
        // If the fetch took 30 ms, the next tick is due about 40 ms after this one began, and
        // showing the frame uses part of the last 10 ms.
        armUpdateTimer(interval);
        showFrame(&rgb);
        break;
    case kStateIr:
        if (!cmdClient->getIrImg(ir.imgBuf.data()))
            return failImgUpdate(tr("Palm vein image acquisition failed."));
        armUpdateTimer(interval);
        showFrame(&ir);
        break;
    case kStateMix:
        // One exchange fills both buffers, and both views are updated only after it succeeded, so
        // a failure shows neither half.
        if (!cmdClient->getMixImg(rgb.imgBuf.data(), ir.imgBuf.data()))
            return failImgUpdate(tr("Image acquisition failed."));
        armUpdateTimer(interval);
        showFrame(&ir);
        showFrame(&rgb);
        break;
    case kStateTof: {
        // This job has no image: each reading becomes a line in the log. With the 100 ms interval
        // that makes at most about ten lines a second.
        quint16 distance = 0;
        if (!cmdClient->getTofDist(&distance))
            return failImgUpdate(tr("Image acquisition failed."));
        armUpdateTimer(interval);
        hintlog::append(infoText, tr("TOF: %1").arg(distance));
        break;
    }
    default:
        return;
    }
}

// ---- saves --------------------------------------------------------------------

void MainWindow::savePng(const QImage& image, const char* prefix)
{
    const QString name
        = capture::pngName(files::outputdir::path(), prefix, QDateTime::currentDateTime());
    if (image.save(name))
        hintlog::append(infoText, tr("Image saved: %1").arg(name));
    else
        hintlog::append(infoText, tr("Fail to save the image."));
}

void MainWindow::savePanePng(const ImgPane& pane, const QString& emptyLine, const char* prefix)
{
    // The image is null until showFrame() has run for this pane, so the operator gets the pane's
    // own message instead of a file.
    if (pane.image.isNull())
        return hintlog::append(infoText, emptyLine);
    savePng(pane.image, prefix);
}

void MainWindow::saveRgbPngBtnClickAct()
{
    savePanePng(rgb, tr("Empty palmprint image, fail to save it."), capture::kRgbPrefix);
}

void MainWindow::saveIrPngBtnClickAct()
{
    savePanePng(ir, tr("Empty palm vein image, fail to save it."), capture::kIrPrefix);
}

void MainWindow::saveMixPngBtnClickAct()
{
    // grey() only wraps this vector, which is fine here because savePng() has written the file
    // before the vector goes out of scope.
    std::vector<uchar> joint(files::rawimage::kJointBytes);
    files::rawimage::join(rgb.imgBuf.data(), ir.imgBuf.data(), joint.data());
    savePng(grey(joint.data(), files::rawimage::kJointWidth, imgHeight), capture::kMixPrefix);
}

// The file is written only after the dialog closes, so `data` must stay valid while it is open.
// The dialog runs its own event loop, in which preview ticks go on.
void MainWindow::saveRaw(const QString& caption, const uchar* data, qint64 size)
{
    const QString name = QFileDialog::getSaveFileName(
        this, caption, files::outputdir::path() + QStringLiteral("/img"), tr("Text files (*.bin)"));
    if (!files::rawimage::write(name, reinterpret_cast<const char*>(data), size))
        return hintlog::append(infoText, tr("Fail to save the image."));
    hintlog::append(infoText, tr("Image saved：%1").arg(name));
}

void MainWindow::saveRgbRawBtnClickAct()
{
    // Passes the live receive buffer: if a preview is running, the file gets the bytes present
    // when the dialog closes, not those at the click.
    saveRaw(tr("save palmprint RAW image"), rgb.imgBuf.data(), qint64(rgb.imgBuf.size()));
}

void MainWindow::saveIrRawBtnClickAct()
{
    saveRaw(tr("save palm vein RAW image"), ir.imgBuf.data(), qint64(ir.imgBuf.size()));
}

void MainWindow::saveMixRawBtnClickAct()
{
    std::vector<uchar> joint(files::rawimage::kJointBytes);
    // The frames are joined into a separate buffer before the dialog opens, so both halves stay as
    // they were at the click.
    files::rawimage::join(rgb.imgBuf.data(), ir.imgBuf.data(), joint.data());
    saveRaw(tr("save joint RAW image"), joint.data(), qint64(joint.size()));
}
