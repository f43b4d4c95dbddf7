#pragma once

// An image view that reports mouse presses and moves in its own coordinates.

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
};
