#pragma once

// How the tool sits on the operator's screen: the application font, the main
// window's size on a screen smaller than its fixed size, and where a dialog
// opens. main() and the tests both call applyAppFont(), so that the tests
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

// The client size of a window whose content has the fixed size `content`, on
// a screen whose free area is `available`, `frame` being the window frame:
// the content's own size where it fits, otherwise as much of the free area as
// the content needs once it scrolls (`scrollBar` is a scroll bar's width,
// added across each direction that scrolls).
QSize windowSize(
    const QSize& content, const QRect& available, const QMargins& frame, int scrollBar);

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
