/*
 * Defines the link's log category with info as its lowest enabled level, which silences qCDebug
 * lines such as modeForUser's.
 */
#include "link/LinkLog.h"

Q_LOGGING_CATEGORY(lcLink, "manova.link", QtInfoMsg)
