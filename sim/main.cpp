// manova-sim: the terminal simulator as a program. Prints one line
// "listening on <address>:<port>" once it listens, then serves until killed.

#include "sim/SimOptions.h"
#include "sim/TerminalServer.h"

#include <QCoreApplication>

#include <cstdio>

// Exits with 0 after the help text, 2 for bad options and 1 when it cannot listen, so a script can
// tell these apart.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("manova-sim"));

    sim::SimConfig config;
    QString error, usage;
    switch (sim::parseSimOptions(QCoreApplication::arguments(), &config, &error, &usage)) {
    case sim::ParseResult::Help:
        std::fputs(qPrintable(usage), stdout);
        return 0;
    case sim::ParseResult::Error:
        std::fprintf(stderr, "manova-sim: %s\nTry 'manova-sim --help' for the options.\n",
            qPrintable(error));
        return 2;
    case sim::ParseResult::Ok:
        break;
    }

    // The server starts timers as it is built, so the application object must exist by now. Faults
    // are set before listening, so they cover the first connection too.
    sim::TerminalServer server(config.model);
    server.setFaults(config.faults);
    if (!server.listen(config.listen, config.port)) {
        std::fprintf(stderr, "manova-sim: cannot listen on %s:%u: %s\n",
            qPrintable(config.listen.toString()), unsigned(config.port),
            qPrintable(server.errorString()));
        return 1;
    }
    // Prints the port actually bound, which the system picks when port 0 was asked for.
    std::printf("listening on %s:%u\n", qPrintable(server.serverAddress().toString()),
        unsigned(server.serverPort()));
    // Output to a pipe is buffered, and a program waiting for this line would otherwise not see it
    // while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
