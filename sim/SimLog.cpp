/*
 * Defines the simulator's log category, enabled from info level up.
 */
#include "sim/SimLog.h"

Q_LOGGING_CATEGORY(lcSim, "manova.sim", QtInfoMsg)
