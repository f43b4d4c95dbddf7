#pragma once

// The widgets of a configuration dialog by document member: Load puts the
// values that the document reader accepted into them, Set collects them back.
// Each widget takes its member's name as object name.

#include "documents/CfgDoc.h"

#include <utility>
#include <vector>

class QWidget;

namespace dialogs {

class CfgFields
{
public:
    // `widget`: a QComboBox (index), QSpinBox (value), QTimeEdit (minutes after
    // midnight) or QLineEdit (text).
    void add(const char* member, QWidget* widget);

    void apply(const documents::cfgdoc::Values& values) const;
    documents::cfgdoc::Values collect() const;

private:
    std::vector<std::pair<const char*, QWidget*>> m_fields;
};

} // namespace dialogs
