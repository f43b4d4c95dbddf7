#pragma once

// An image view that reports mouse presses and moves in its own coordinates.
// A preview frame is drawn straight into the window at the view's size, a few
// rows at a time, and the view paints opaquely, so nothing behind it is drawn
// again for each frame.

#include <QImage>
#include <QLabel>
#include <QPoint>

class ImgLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ImgLabel(QWidget* parent = nullptr);

    // Shows an 8-bit grey frame scaled to the view (nearest pixel, keeping
    // its aspect); the frame becomes the label's pixmap. It shares the
    // caller's buffer, which must hold the frame until the next one is set.
    void setFrame(const QImage& frame);

signals:
    void mousePressed(QPoint pos);
    void mouseMoved(QPoint pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame; // the frame set last; shown while the pixmap is still its own
    qint64 m_frameKey = 0; // the cache key of the frame's pixmap
    QImage m_rows; // a few rows of the scaled frame, reused while painting
};
