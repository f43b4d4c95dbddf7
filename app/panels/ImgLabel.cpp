#include "app/panels/ImgLabel.h"

#include <QMouseEvent>
#include <QPainter>

ImgLabel::ImgLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_MouseTracking);
    // paintEvent covers every pixel, so the widgets behind are not drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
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
    const QPixmap shown = pixmap(Qt::ReturnByValue);
    // A frame of the view's own size, as the preview scales them: one copy
    // into the window, with no scaling of the label's own.
    if (shown.size() == size() && contentsRect() == rect() && isEnabled()) {
        painter.drawPixmap(event->rect(), shown, event->rect());
        return;
    }
    // Anything else over the background the view would show through.
    painter.fillRect(event->rect(), palette().brush(backgroundRole()));
    painter.end();
    QLabel::paintEvent(event);
}
