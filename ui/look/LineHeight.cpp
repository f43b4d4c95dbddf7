#include "ui/look/LineHeight.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>

namespace look {

int lineHeight(const QFontMetrics& fm)
{
    const QFontMetricsF f(fm);
    return int(std::ceil(f.ascent())) + int(std::ceil(f.descent()));
}

int lineHeightGap(const QFontMetrics& fm)
{
    return lineHeight(fm) - fm.height();
}

namespace {

// How many pixels lower Qt 5 draws the first line of a text in a rectangle
// `height` high (less the room of its further lines) with the vertical
// alignment of `flags`: Qt 5 lays the line out with
// its ascent and descent rounded up, Qt 6 with the font's own.
int baselineGap(const QFontMetrics& fm, int height, int flags)
{
    const QFontMetricsF f(fm);
    const qreal ascent5 = std::ceil(f.ascent());
    const qreal descent5 = std::ceil(f.descent());
    qreal baseline5 = ascent5;
    qreal baseline6 = f.ascent();
    if (flags & Qt::AlignBottom) {
        baseline5 = height - descent5;
        baseline6 = height - f.descent();
    } else if (flags & Qt::AlignVCenter) {
        baseline5 = (height - ascent5 - descent5) / 2 + ascent5;
        baseline6 = (height - f.ascent() - f.descent()) / 2 + f.ascent();
    }
    return qRound(baseline5) - qRound(baseline6);
}

} // namespace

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
    // The title is a line high (its text drawn by drawItemText below), the
    // contents start below it. (Fusion's frame is the whole box.)
    const int gap = lineHeightGap(box->fontMetrics);
    switch (subControl) {
    case SC_GroupBoxContents:
        r.setTop(r.top() + gap);
        break;
    case SC_GroupBoxLabel:
        r.setHeight(r.height() + gap);
        break;
    default:
        break;
    }
    return r;
}

void LineHeightStyle::drawItemText(QPainter* painter, const QRect& rect, int flags,
    const QPalette& pal, bool enabled, const QString& text, QPalette::ColorRole textRole) const
{
    // Lines below the first are a line spacing apart in both; the first is
    // placed in what room they leave.
    const QFontMetrics fm = painter->fontMetrics();
    const int more = fm.lineSpacing() > 0
        ? qRound(
            qreal(fm.boundingRect(rect, flags, text).height() - fm.height()) / fm.lineSpacing())
        : 0;
    const int gap = baselineGap(fm, rect.height() - std::max(more, 0) * fm.lineSpacing(), flags);
    QProxyStyle::drawItemText(
        painter, rect.translated(0, gap), flags, pal, enabled, text, textRole);
}

} // namespace look
