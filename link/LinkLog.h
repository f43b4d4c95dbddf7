#pragma once

// Debug lines of the command link ("SDK: ", "success data num: ", ...).
// Switch them off with QT_LOGGING_RULES="manova.link.debug=false".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)
