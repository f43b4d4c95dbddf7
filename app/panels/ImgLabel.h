#pragma once

// An image view that reports mouse presses and moves in its own coordinates.
// It paints opaquely: a pixmap of its own size is drawn as it is, so nothing
// behind the view is drawn again for each frame of a preview.

#include <QLabel>
#include <QPoint>

class ImgLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ImgLabel(QWidget* parent = nullptr);

signals:
    void mousePressed(QPoint pos);
    void mouseMoved(QPoint pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
