/*
 * Moves values between a dialog's widgets and a document's value set, keyed by member name. Line
 * edits go through the text map, the other three kinds through the number map, so apply() and
 * collect() must treat each kind alike for a value to survive the round trip.
 */
#include "ui/dialogs/CfgFields.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>

namespace dialogs {

// Keeps the pointers only: `member` must outlive this object, as a string literal does, and the
// widget stays with its parent.
void CfgFields::add(const char* member, QWidget* widget)
{
    widget->setObjectName(QString::fromUtf8(member));
    m_fields.emplace_back(member, widget);
}

void CfgFields::apply(const documents::cfgdoc::Values& values) const
{
    for (const auto& [member, widget] : m_fields) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            const auto it = values.texts.constFind(member);
            if (it != values.texts.constEnd()) {
                edit->setText(*it);
                edit->setCursorPosition(0); // show a long text from its start
            }
            // Taken even when the text is absent, so a line edit never looks among the numbers.
            continue;
        }
        const auto it = values.numbers.constFind(member);
        // An absent member leaves its widget as it was.
        if (it == values.numbers.constEnd())
            continue;
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            combo->setCurrentIndex(*it);
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(*it);
        else if (auto* time = qobject_cast<QTimeEdit*>(widget))
            time->setTime(QTime(*it / 60, *it % 60));
    }
}

// Reverses apply(): 08:30 is stored as 8 * 60 + 30 = 510, which apply() splits back into 8 and 30.
documents::cfgdoc::Values CfgFields::collect() const
{
    documents::cfgdoc::Values values;
    for (const auto& [member, widget] : m_fields) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            values.texts.insert(member, edit->text());
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            values.numbers.insert(member, combo->currentIndex());
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            values.numbers.insert(member, spin->value());
        else if (auto* time = qobject_cast<QTimeEdit*>(widget))
            values.numbers.insert(member, time->time().hour() * 60 + time->time().minute());
    }
    return values;
}

} // namespace dialogs
