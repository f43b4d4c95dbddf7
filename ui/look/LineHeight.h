#pragma once

// One line height for the application font in the Qt 5 and the Qt 6 build.
// Qt 5 on Linux rounds a font's ascent and descent up to whole pixels each
// (FreeType's metrics); Qt 6 takes the font's own unrounded metrics and rounds
// their sum: WenQuanYi Micro Hei at 11 px is 14 pixels high in Qt 5 and 13 in
// Qt 6, which moves every caption, button and group title by a pixel. The
// style below sizes them by Qt 5's height in both builds.

#include <QProxyStyle>

class QFontMetrics;
class QLabel;

namespace look {

// The font's line height as Qt 5 measures it: ascent and descent each
// rounded up.
int lineHeight(const QFontMetrics& fm);

// The pixels that lineHeight() adds to QFontMetrics::height(): 0 in Qt 5.
int lineHeightGap(const QFontMetrics& fm);

// A label that its layout sizes by its text (no fixed height) one line of
// lineHeight() high, as the style below does for buttons.
void setOneLineHigh(QLabel* label);

// Fusion, with push buttons and group-box titles sized by lineHeight(), and
// one line of text (captions, buttons, combo boxes) on the baseline where
// Qt 5 puts it.
class LineHeightStyle : public QProxyStyle
{
    Q_OBJECT
public:
    LineHeightStyle();

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
        const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
        SubControl subControl, const QWidget* widget) const override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal,
        bool enabled, const QString& text, QPalette::ColorRole textRole) const override;
};

} // namespace look
