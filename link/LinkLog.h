#pragma once

// Debug lines of the command link ("SDK: ", "success data num: ", ...): off
// by default, like every manova.* category (a preview reads tens of images a
// second); QT_LOGGING_RULES="manova.link.debug=true" turns them on.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)
