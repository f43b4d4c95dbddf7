// A program that uses the link and the listener and links nothing else of
// Manova: that it builds proves that the core links without the window. Run,
// it checks that their lines leave through their signals and that no Qt
// Widgets library is loaded; exit code 0 when both hold, 1 otherwise.

#include "link/CmdClient.h"
#include "listen/WatchServer.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>

#include <cstdio>
#include <cstring>
#include <link.h>

namespace {

int loadsWidgets(dl_phdr_info* info, size_t, void*)
{
    return info->dlpi_name && std::strstr(info->dlpi_name, "Widgets") ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QObject owner;
    auto* client = new CmdClient(&owner);
    auto* server = new WatchServer(&owner);
    QStringList lines;
    QObject::connect(client, &CmdClient::hintLine, [&](const QString& l) { lines << l; });
    QObject::connect(server, &WatchServer::textLine, [&](const QString& l) { lines << l; });

    // A port that is taken: the listener says so. A port nobody listens on:
    // the link says that connecting failed.
    QTcpServer holder;
    if (!holder.listen(QHostAddress::AnyIPv4, 0))
        return 1;
    const quint16 port = holder.serverPort();
    const bool listened = server->startListen(port);
    holder.close();
    const bool connected = client->connectDevice("127.0.0.1", port);
    for (const QString& l : lines)
        std::fprintf(stderr, "%s\n", qPrintable(l));

    bool ok = true;
    if (listened || connected || lines.size() != 2
        || !lines.first().startsWith(QStringLiteral("Fail to listen on port"))
        || lines.last() != QStringLiteral("Connecting failed.")) {
        std::fprintf(stderr, "core_only: the lines are not the ones expected\n");
        ok = false;
    }
    if (dl_iterate_phdr(loadsWidgets, nullptr)) {
        std::fprintf(stderr, "core_only: Qt Widgets is loaded\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
