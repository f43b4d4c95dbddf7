/*
 * Makes a text line tall enough for its font's ascent and descent, each rounded up to a whole
 * pixel. Labels get that height directly; a proxy style over Fusion gives it to push buttons and
 * to group box titles. Both routes take their figure from the same function, so they agree for the
 * same font.
 */
#include "look/LineHeight.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>

namespace look {

// Each part is rounded up by itself: 11.3 and 3.2 give 12 + 4 = 16, where their sum rounded up
// gives 15.
int lineHeight(const QFontMetrics& fm)
{
    const QFontMetricsF f(fm);
    return int(std::ceil(f.ascent())) + int(std::ceil(f.descent()));
}

int lineHeightGap(const QFontMetrics& fm)
{
    return lineHeight(fm) - fm.height();
}

// The height is fixed from the label's present font and margins, so a later change of either needs
// another call.
void setOneLineHigh(QLabel* label)
{
    const QMargins m = label->contentsMargins();
    label->setFixedHeight(lineHeight(label->fontMetrics()) + m.top() + m.bottom());
}

LineHeightStyle::LineHeightStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QSize LineHeightStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    QSize contents = size;
    // Only raises the height, before the base style adds the button's own frame and margins.
    if (type == CT_PushButton) {
        // A button's text is one line high; an icon taller than it stays.
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button && !button->text.isEmpty())
            contents.setHeight(std::max(contents.height(), lineHeight(option->fontMetrics)));
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

QRect LineHeightStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
    SubControl subControl, const QWidget* widget) const
{
    QRect r = QProxyStyle::subControlRect(control, option, subControl, widget);
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || box->text.isEmpty())
        return r;
    // The title is a line high; the frame starts at half of it, the contents
    // below it.
    const int h = box->fontMetrics.height();
    const int gap = lineHeightGap(box->fontMetrics);
    switch (subControl) {
    case SC_GroupBoxFrame:
        // Halves are taken separately to match whole-pixel centres: h 15 and gap 1 move the top by
        // 8 - 7 = 1, h 14 by 7 - 7 = 0.
        r.setTop(r.top() + (h + gap) / 2 - h / 2);
        break;
    case SC_GroupBoxContents:
        // Only the top edge moves, so the contents lose the gap's pixels and the bottom stays.
        r.setTop(r.top() + gap);
        break;
    case SC_GroupBoxLabel:
    case SC_GroupBoxCheckBox:
        r.setHeight(r.height() + gap);
        break;
    default:
        break;
    }
    return r;
}

} // namespace look
