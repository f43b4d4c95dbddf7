#include "app/panels/ImgLabel.h"

#include <QMouseEvent>

ImgLabel::ImgLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_MouseTracking);
}

void ImgLabel::mousePressEvent(QMouseEvent* event)
{
    emit mousePressed(event->pos());
}

void ImgLabel::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(event->pos());
}
