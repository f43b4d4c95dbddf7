#include "ui/look/AppLook.h"

#include "ui/look/LineHeight.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QScreen>
#include <QWidget>

// Resources of a static library are registered by hand, outside any namespace.
static void initLookResources()
{
    Q_INIT_RESOURCE(manova);
}

namespace look {

void applyAppFont()
{
    // One face for Latin and CJK text (the full-width colons included), sized
    // in pixels so that the offscreen tests and an X server of any DPI measure
    // the same widths: at 11 px the longest captions fit their fixed widgets.
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    // Captions, buttons and group titles one line of Qt 5's height in the
    // Qt 6 build as well.
    if (!qobject_cast<look::LineHeightStyle*>(QApplication::style()))
        QApplication::setStyle(new look::LineHeightStyle);
}

QIcon appIcon()
{
    initLookResources();
    return QIcon(QStringLiteral(":/manova.svg"));
}

WindowFit fitWindow(
    const QSize& content, int give, const QRect& available, const QMargins& frame, int scrollBar)
{
    const QSize room = available.marginsRemoved(frame).size();
    const int narrowest = content.width() - qMax(0, give);
    // A scroll bar in one direction narrows the room in the other, so a
    // second look settles which directions scroll.
    bool acrossScrolls = false; // horizontal scroll bar
    bool downScrolls = false; // vertical scroll bar
    for (int pass = 0; pass < 2; ++pass) {
        acrossScrolls = narrowest + (downScrolls ? scrollBar : 0) > room.width();
        downScrolls = content.height() + (acrossScrolls ? scrollBar : 0) > room.height();
    }
    const int downBar = downScrolls ? scrollBar : 0;
    QSize inner = content;
    if (!acrossScrolls)
        inner.setWidth(qMin(content.width(), room.width() - downBar));
    const QSize window(qMin(inner.width() + downBar, room.width()),
        qMin(content.height() + (acrossScrolls ? scrollBar : 0), room.height()));
    return { window, inner };
}

QPoint dialogPosition(
    const QSize& dialog, const QRect& keep, const QRect& window, const QRect& available)
{
    constexpr int kGap = 8;
    const auto inside = [&](QRect r) {
        if (r.right() > available.right())
            r.moveRight(available.right());
        if (r.left() < available.left())
            r.moveLeft(available.left());
        if (r.bottom() > available.bottom())
            r.moveBottom(available.bottom());
        if (r.top() < available.top())
            r.moveTop(available.top());
        return r;
    };
    const int centreX = window.center().x() - dialog.width() / 2;
    const int centreY = window.center().y() - dialog.height() / 2;

    // Over the part of the window left of the panel (the image panel) when
    // the dialog fits there, else as close left of the panel as it goes.
    const int leftRoom = keep.left() - kGap - window.left();
    const int leftX = dialog.width() <= leftRoom ? window.left() + (leftRoom - dialog.width()) / 2
                                                 : keep.left() - kGap - dialog.width();
    const QRect candidates[] = {
        QRect(QPoint(leftX, centreY), dialog),
        QRect(QPoint(keep.right() + 1 + kGap, centreY), dialog),
        QRect(QPoint(centreX, keep.top() - kGap - dialog.height()), dialog),
        QRect(QPoint(centreX, keep.bottom() + 1 + kGap), dialog),
    };
    for (const QRect& c : candidates) {
        const QRect r = inside(c);
        if (available.contains(r) && !r.intersects(keep))
            return r.topLeft();
    }
    return inside(QRect(QPoint(centreX, centreY), dialog)).topLeft();
}

void placeClearOf(QWidget* dialog, const QWidget* keep)
{
    const QWidget* window = keep->window();
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    // Only the part of the panel that the window shows needs to stay in sight.
    const QRect panel = QRect(keep->mapToGlobal(QPoint(0, 0)), keep->size()) & frame;
    dialog->move(dialogPosition(
        dialog->size().grownBy(kFrameAllowance), panel, frame, screen->availableGeometry()));
}

} // namespace look
