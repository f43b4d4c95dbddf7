/*
 * Limits a line edit by two separate means, a validator for the characters and a maximum for the
 * length.
 */
#include "ui/look/InputRules.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace look {

QString charsPattern(Chars chars)
{
    switch (chars) {
    case Chars::Digits:
        return QStringLiteral("[0-9]*");
    case Chars::Address:
        return QStringLiteral("[0-9.]*");
    case Chars::Alnum:
        return QStringLiteral("[A-Za-z0-9]*");
    }
    return QString();
}

void restrictInput(QLineEdit* edit, Chars chars, int maxLength)
{
    // The patterns restrict characters, not form: an empty field or "1..2" passes Address. The
    // edit, as parent, deletes the validator.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(charsPattern(chars)), edit));
    edit->setMaxLength(maxLength);
}

} // namespace look
