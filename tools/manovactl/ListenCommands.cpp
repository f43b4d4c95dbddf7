// The listening command of manovactl (ListenCommands.h).

#include "tools/manovactl/ListenCommands.h"

#include "listen/WatchServer.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/Interrupt.h"
#include "tools/manovactl/Output.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace ctl {

int listen(Call& c)
{
    qint64 port = kDefaultListenPort;
    if (c.options.isSet(QStringLiteral("port"))
        && !numberArg(c.options.value(QStringLiteral("port")), "port", 0, 65535, &port))
        return Usage;
    const QHostAddress terminal = terminalAddress(c.session.host());
    if (terminal.protocol() != QAbstractSocket::IPv4Protocol)
        return usage(QStringLiteral("listen needs the terminal's IPv4 address; %1 has none")
                         .arg(c.session.host()));
    WatchServer server;
    // Lines about messages that may have been lost are shown without --verbose too.
    QString unshown; // the last line not shown, which says why listening failed
    QObject::connect(
        &server, &WatchServer::textLine, &server, [&](const QString& line, bool trouble) {
            if (trouble || c.session.verbose())
                message(line);
            else
                unshown = line;
        });
    QObject::connect(&server, &WatchServer::received, &server,
        [](const QHostAddress& peer, quint16 peerPort, const QByteArray& bytes) {
            printLine(deliveryLine(peer, peerPort, bytes));
            std::fflush(stdout);
        });
    server.setExpectedPeer(terminal);
    // A port that is taken is like a file that cannot be written: the
    // command line names something this machine cannot use.
    if (!server.startListen(quint16(port))) {
        if (!unshown.isEmpty())
            message(unshown);
        return usage(QStringLiteral("cannot listen on port %1; nothing was sent.").arg(port));
    }
    quint8 address[4] = {};
    if (!server.getLocalAddr(address, terminal.toString())) {
        message(QStringLiteral("manovactl: no local IPv4 address shares the terminal's network %1")
                    .arg(terminal.toString()));
        return NoLink;
    }
    CmdClient* client = c.session.link();
    if (!client)
        return NoLink;
    // Told again, on a connection of its own, when it comes back.
    QElapsedTimer sinceTold;
    bool expected = true; // the connection the telling makes has not come yet
    auto tellAgain = [&] {
        Session fresh(c.session.host(), c.session.port(), c.session.verbose());
        fresh.setCommand(QStringLiteral("listen"));
        expected = true;
        sinceTold.start();
        CmdClient* again = fresh.link();
        if (!again || !again->setDebugAddr(address, server.serverPort())) {
            expected = false;
            if (again)
                fresh.fail();
            message(QStringLiteral("manovactl: the terminal could not be told again"));
            return;
        }
        message(QStringLiteral("manovactl: told the terminal again"));
    };
    QObject::connect(
        &server, &WatchServer::peerConnected, &server, [&](const QHostAddress&, bool back) {
            const bool caused
                = std::exchange(expected, false) && sinceTold.elapsed() < kTellSettleMs;
            if (!back || caused || Interrupt::received())
                return;
            message(QStringLiteral("manovactl: the terminal connected again; telling it again"));
            QTimer::singleShot(0, &server, tellAgain);
        });
    message(
        QStringLiteral("manovactl: listening on port %1; Ctrl+C ends").arg(server.serverPort()));
    sinceTold.start();
    if (!client->setDebugAddr(address, server.serverPort()))
        return c.session.fail();

    // SIGINT and SIGTERM end the loop, so output is flushed and the sockets
    // close as at any other end: listening's normal end, exit 0.
    const Interrupt interrupt([] { QCoreApplication::quit(); });
    if (!interrupt.isActive()) {
        message(QStringLiteral("manovactl: cannot wait for SIGINT and SIGTERM"));
        return Refused;
    }
    QCoreApplication::exec();
    server.stopListen();
    return Done;
}

} // namespace ctl
