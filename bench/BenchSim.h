#pragma once

// The simulator of a benchmark: the tests' SimProcess, with the simulator's
// errors shown; a simulator that does not start ends the run.

#include "SimProcess.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace bench {

// The simulator program this benchmark was built with.
inline QString simPath()
{
    return QStringLiteral(MANOVA_SIM_PATH);
}

// Starts `sim` with `extraArgs` after its listening options, or ends the
// benchmark with exit code 2 and the reason.
inline void startSim(SimProcess& sim, const QStringList& extraArgs = {})
{
    sim.setErrorsShown(true);
    if (!sim.start(extraArgs)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(sim.errorString()));
        std::exit(2);
    }
}

} // namespace bench
