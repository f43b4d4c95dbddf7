#pragma once

// How the tool sits on the operator's screen: the application font and icon,
// the main window's size on a screen smaller than its fixed size, and where a
// dialog opens. main() and the tests both call applyAppFont(), so that the tests
// measure the texts the operator reads.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QIcon;
class QWidget;

namespace look {

// Room left around a top-level window for the window manager's frame, which
// is not known before the window is shown: a title bar and thin borders.
constexpr QMargins kFrameAllowance { 2, 30, 2, 2 };

// Sets the application font that every caption, item and value is sized for.
void applyAppFont();

// The tool's icon, the one installed with it (an SVG drawn at any size).
QIcon appIcon();

// How a window whose content has the fixed size `content` sits on a screen
// whose free area is `available`, `frame` being the window frame and
// `scrollBar` a scroll bar's width.
struct WindowFit
{
    QSize window; // the client size
    QSize content; // the content's size inside it
};

// The content's own size where it fits. Otherwise the window takes as much of
// the free area as the content needs once it scrolls, a scroll bar's width
// added across each direction that scrolls. Where the width would scroll only
// because of the vertical bar (or by a few pixels), the content gives up to
// `give` pixels of its width (its side margins) instead, so that no
// horizontal bar scrolls a margin's worth.
WindowFit fitWindow(
    const QSize& content, int give, const QRect& available, const QMargins& frame, int scrollBar);

// Where a dialog of size `dialog` (its frame included) opens beside the
// parent window `window` so that it leaves `keep` (the hint panel) uncovered:
// centred over the window's part left of `keep`, else right of it, else above
// or below it, all within `available`. Where the screen has no such room, the
// dialog is centred over the window, as Qt places it.
QPoint dialogPosition(
    const QSize& dialog, const QRect& keep, const QRect& window, const QRect& available);

// Moves `dialog`, before it is shown, to dialogPosition() for the panel `keep`
// of its window.
void placeClearOf(QWidget* dialog, const QWidget* keep);

} // namespace look
