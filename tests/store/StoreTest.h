#pragma once

// What the store's process tests share: manovactl and the simulator as
// processes beside the fixture's stores, the tool's exit code, output and
// messages, and small helpers for its lines.

#include "StoreFixture.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace storetest {

extern const QString kSim;

struct Run
{
    int code = -1;
    QByteArray out;
    QString err;
};

// `text` with the thin spaces that the tool groups digits with: "4 500".
QString grouped(const char* text);
QString thisMonth();
QString monthsAgo(int n);
// The count of "total: N new" (0 for "nothing new").
quint64 totalNew(const QString& err);
// A loopback port where nothing listens.
quint16 closedPort();

// The base of the test classes: the fixture, started by startStores(), and
// manovactl run against a terminal on `port`.
class StoreTest : public QObject
{
protected:
    void startStores();
    void stopStores() { f.stop(); }

    // Runs manovactl to its end; events are processed meanwhile, so that a
    // terminal in this process answers.
    Run ctl(quint16 port, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment());
    // The same under `wrapper` (a program and its arguments, before
    // manovactl's path: strace, setpriv), and without --host and --port when
    // `port` is 0 (--site).
    Run ctlUnder(const QStringList& wrapper, quint16 port, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment());
    // The same under a pseudo-terminal: standard error's lines are in `out`.
    Run ctlOnTerminal(quint16 port, const QStringList& args);
    std::unique_ptr<QProcess> startCtl(quint16 port, const QStringList& args);
    static Run finish(QProcess& p);
    // A clean sync from `port` into a new store of `kind`: its dump.
    StoreFixture::Dump cleanDump(const QString& kind, quint16 port, const QStringList& args = {});

    StoreFixture f;
};

} // namespace storetest
