#include "app/panels/ImgLabel.h"

#include "app/panels/ImageCapture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

// Rows of the scaled frame drawn at a time: 64 rows of a 480-pixel view are
// 120 KiB, which stay in the cache between scaling and drawing them.
constexpr int kRowsAtATime = 64;

} // namespace

ImgLabel::ImgLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_MouseTracking);
    // paintEvent covers every pixel, so the widgets behind are not drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void ImgLabel::setFrame(const QImage& frame)
{
    // A header of its own each time: the pixmap's key changes with the frame.
    m_frame = QImage(
        frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(), frame.format());
    const QPixmap pixmap = QPixmap::fromImage(m_frame, Qt::NoFormatConversion);
    m_frameKey = pixmap.cacheKey();
    setPixmap(pixmap);
}

void ImgLabel::mousePressEvent(QMouseEvent* event)
{
    emit mousePressed(event->pos());
}

void ImgLabel::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(event->pos());
}

void ImgLabel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect() & rect();
    const QPixmap shown = pixmap(Qt::ReturnByValue);
    const bool whole = contentsRect() == rect() && isEnabled() && devicePixelRatioF() == 1.0;
    const bool frame = !m_frame.isNull() && shown.cacheKey() == m_frameKey;
    if (whole && frame && m_frame.size().scaled(size(), Qt::KeepAspectRatio) == size()) {
        if (m_rows.width() != width())
            m_rows = QImage(width(), kRowsAtATime, QImage::Format_RGB32);
        for (int y = area.top(); y <= area.bottom(); y += kRowsAtATime) {
            const int rows = qMin(kRowsAtATime, area.bottom() + 1 - y);
            app::capture::scaleNearestRows(m_frame, size(), y, rows, &m_rows);
            painter.drawImage(
                QPoint(area.left(), y), m_rows, QRect(area.left(), 0, area.width(), rows));
        }
        return;
    }
    // A pixmap of the view's size (the empty view's), as it is.
    if (whole && !frame && shown.size() == size()) {
        painter.drawPixmap(area, shown, area);
        return;
    }
    // Anything else over the background the view would show through.
    painter.fillRect(area, palette().brush(backgroundRole()));
    if (frame) {
        // The frame's largest nearest-pixel size in the view, stretched over it
        // as a label stretches its scaled contents.
        QImage fitted;
        app::capture::scaleNearest(m_frame, size(), &fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(contentsRect(), fitted);
        return;
    }
    painter.end();
    QLabel::paintEvent(event);
}
