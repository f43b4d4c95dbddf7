#pragma once

// How the tool looks on the operator's screen: the application font, the
// window's geometry on small screens and where a dialog opens. main() and the
// tests both call applyAppFont(), so that tests measure the texts the
// operator reads.

class QApplication;

namespace look {

// Sets the application font that every caption, item and value is sized for.
void applyAppFont();

} // namespace look
