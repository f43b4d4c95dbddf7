#pragma once

// For the few widgets whose fixed size cannot hold their text in the
// application font: their own font is made smaller, a pixel at a time, until
// the text fits, and never below kMinPixelSize.

class QComboBox;
class QLabel;

namespace look {

constexpr int kMinPixelSize = 8;

// Fits the label's text in its contents rectangle; with `wrap` the text may
// break at its blanks onto a second line first.
void fitLabel(QLabel* label, bool wrap = false);

// Fits every item of the combo box in its edit field.
void fitCombo(QComboBox* combo);

// The width in which the combo box's style draws its current item.
int comboTextRoom(const QComboBox* combo);

} // namespace look
