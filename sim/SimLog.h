#pragma once

// Debug lines of the terminal simulator. Switch them off with
// QT_LOGGING_RULES="manova.sim.debug=false".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSim)
