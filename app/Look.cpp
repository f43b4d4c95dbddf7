#include "app/Look.h"

#include <QApplication>
#include <QFont>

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
}

} // namespace look
