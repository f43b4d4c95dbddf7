#pragma once

// The records store's commands of manovactl: records sync, records query,
// records delete --if-synced and records forget-identity. The table in Commands.cpp names them;
// each body checks its arguments and opens the store before it connects, so a usage error or an
// unusable store sends nothing to the terminal.

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <functional>

class QCommandLineParser;

namespace ctl {

class Session;

QList<QCommandLineOption> syncOptions();
QList<QCommandLineOption> queryOptions();
// The options that records delete gains: --if-synced and --db.
QList<QCommandLineOption> deleteOptions();
QList<QCommandLineOption> forgetOptions();

int recordsSync(const QCommandLineParser& options, Session& session);
int recordsQuery(const QCommandLineParser& options);
// records forget-identity <serial>: the store forgets the device it holds
// for the serial, so that the next sync records its terminal's.
int recordsForgetIdentity(const QCommandLineParser& options, const QString& serial);
// records delete <month>: with --if-synced only when the store holds every
// record the terminal has for the month; otherwise `plain` (the delete as it
// always was).
int recordsDeleteMonth(const QCommandLineParser& options, const QString& month, Session& session,
    const std::function<int()>& plain);

} // namespace ctl
