#pragma once

// What the operator can type into a line edit: a set of characters and a
// length. A key or a paste that would put any other character into the field
// is refused, and the text stops at the length. One validator for both Qt
// versions (QRegularExpressionValidator), so each field takes the same texts.

class QLineEdit;
class QString;

namespace look {

enum class Chars {
    Digits, // 0-9: card numbers
    Address, // 0-9 and '.': IPv4 addresses as typed
    Alnum, // A-Z, a-z, 0-9: the serial number
};

// The pattern of `chars`, as the field's validator matches it.
QString charsPattern(Chars chars);

// The field takes only `chars`, at most `maxLength` of them.
void restrictInput(QLineEdit* edit, Chars chars, int maxLength);

} // namespace look
