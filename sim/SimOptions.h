#pragma once

// The simulator's command line: where to listen, the data it starts with and
// the faults it applies.

#include "sim/TerminalModel.h"
#include "sim/TerminalServer.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace sim {

struct SimConfig
{
    QHostAddress listen = QHostAddress::LocalHost;
    quint16 port = TerminalServer::kDefaultPort;
    ModelOptions model;
    FaultOptions faults;
};

enum class ParseResult {
    Ok,
    Help, // usage printed by the caller
    Error, // `error` says why
};

// Parses `arguments` (the program name first). `usage` receives the help text.
ParseResult parseSimOptions(
    const QStringList& arguments, SimConfig* config, QString* error, QString* usage);

} // namespace sim
