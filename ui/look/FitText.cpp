/*
 * Shrinks the font of one label or combo box, once, to suit the size the widget has at the time.
 * fitLabel() and fitCombo() first measure the room, then pass shrinkUntil() a test that tries font
 * metrics against it. Size and text must therefore be set before the call: a later change of
 * either is not measured again.
 */
#include "ui/look/FitText.h"

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QStyle>
#include <QStyleOption>

#include <functional>

namespace look {

namespace {

// Lowers the widget's pixel size until `fits` holds or the floor is reached.
void shrinkUntil(QWidget* w, const std::function<bool(const QFontMetrics&)>& fits)
{
    // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize() is -1.
    QFont font = w->font();
    int px = QFontInfo(font).pixelSize();
    // The test comes first, so a text that fits leaves the widget's font alone. From 11 pixels at
    // most three steps follow (10, 9, 8), and at the floor the loop ends even if the text is still
    // too large.
    while (!fits(QFontMetrics(font)) && px > kMinPixelSize) {
        font.setPixelSize(--px);
        w->setFont(font);
    }
}

} // namespace

void fitLabel(QLabel* label, bool wrap)
{
    label->setWordWrap(wrap);
    // contentsRect() does not take off the label's own margin().
    const QRect room = label->contentsRect().marginsRemoved(
        QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
    const int flags = int(label->alignment()) | (wrap ? Qt::TextWordWrap : 0);
    shrinkUntil(label, [&](const QFontMetrics& fm) {
        const QRect need = fm.boundingRect(room, flags, label->text());
        return need.width() <= room.width() && need.height() <= room.height();
    });
}

int comboTextRoom(const QComboBox* combo)
{
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    opt.frame = combo->hasFrame();
    opt.subControls = QStyle::SC_All;
    // The current item is drawn one pixel inside the edit field on each side.
    const QStyle* style = combo->style();
    return style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo)
               .width()
        - 2;
}

void fitCombo(QComboBox* combo)
{
    const int room = comboTextRoom(combo);
    shrinkUntil(combo, [&](const QFontMetrics& fm) {
        // All items are measured, so the font does not depend on the current one; an empty box
        // fits at once.
        for (int i = 0; i < combo->count(); ++i) {
            if (fm.horizontalAdvance(combo->itemText(i)) > room)
                return false;
        }
        return true;
    });
}

} // namespace look
