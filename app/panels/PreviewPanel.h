#pragma once

// The image panel (the palmprint and palm vein views and the pixel read-out)
// and the Video Control panel under it: the preview toggles and the PNG and
// RAW captures. The preview itself runs in its PreviewController; Get Palm
// Height, shown in User Operation, is a toggle of the same controller.

#include "app/panels/PanelContext.h"
#include "app/panels/PreviewController.h"

#include <QObject>
#include <QPoint>

class QGroupBox;
class QImage;
class QLabel;
class QPushButton;
class QWidget;

namespace app {

class PreviewPanel : public QObject
{
    Q_OBJECT
public:
    // The group boxes are made as children of `window`, which lays them out.
    PreviewPanel(QWidget* window, const PanelContext* context);
    ~PreviewPanel() override;

    QGroupBox* imgGroup() const { return m_imgGroup; }
    QGroupBox* videoCtrlGroup() const { return m_videoCtrlGroup; }
    PreviewController* controller() const { return m_preview; }

    void irImgLabelMouseMoved(QPoint pos);
    void irImgLabelMousePressed(QPoint pos);
    void rgbImgLabelMouseMoved(QPoint pos);
    void rgbImgLabelMousePressed(QPoint pos);
    void showRgbBtnClickAct();
    void showIrBtnClickAct();
    void showMixBtnClickAct();
    void saveRgbPngBtnClickAct();
    void saveIrPngBtnClickAct();
    void saveMixPngBtnClickAct();
    void saveRgbRawBtnClickAct();
    void saveIrRawBtnClickAct();
    void saveMixRawBtnClickAct();

    // Enroll Palm, before it sends: restarts the palm vein preview when a
    // previous Enroll stopped it, and otherwise stops any preview.
    void resetEnrollPreview();
    // Enroll Palm, once sent: the palm vein preview runs.
    void startEnrollPreview();

private:
    void buildImgPanel(QWidget* window);
    void buildVideoCtrlPanel(QWidget* window);
    void showPixel(QPoint pos, const PreviewController::ImgPane& pane);
    void savePng(const QImage& image, const char* prefix);
    void savePanePng(
        const PreviewController::ImgPane& pane, const QString& emptyLine, const char* prefix);
    void saveRaw(const QString& caption, const uchar* data, qint64 size);
    // The two frames side by side, as the terminal's joint image.
    std::vector<uchar> joint() const;

    const PanelContext* m_context;
    PreviewController* m_preview = nullptr;
    QGroupBox* m_imgGroup = nullptr;
    QGroupBox* m_videoCtrlGroup = nullptr;
    QLabel* m_pixLabel = nullptr;
    QPushButton* m_showRgbBtn = nullptr;
    QPushButton* m_showIrBtn = nullptr;
    QPushButton* m_showMixBtn = nullptr;
};

} // namespace app
