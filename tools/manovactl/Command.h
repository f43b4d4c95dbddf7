#pragma once

// One entry of manovactl's command table (Commands.cpp): everything about a
// command in one place, as ninja keeps its tools. The parser, the help, the
// manual page, the completion and the site runner (--site) all read the
// entry, so that no list of command names is kept anywhere else.

#include "tools/manovactl/SiteOutput.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class QCommandLineParser;

namespace ctl {

struct Call;
struct SiteCall;

namespace site {
struct Terminal;
}

// What runs a command: one signature for every command.
using Body = int (*)(Call& call);

// How a command runs with --site.
enum class OnSite {
    // Its command line on every chosen terminal, up to --jobs at once; its
    // output in its form with each terminal's name.
    PerTerminal,
    // A run over the site of its own (Site::body).
    Special,
    // It asks no terminal: refused with --site (Site::refusal).
    Never,
};

// A site run of its own: the command's call, the chosen terminals, --jobs.
using SiteBody = int (*)(const SiteCall& call, const QVector<site::Terminal>& chosen, int jobs);

struct Site
{
    OnSite on = OnSite::PerTerminal;
    SiteBody body = nullptr; // Special
    const char* refusal = nullptr; // Never: the usage line
    // An option the command needs on several terminals, with {terminal} in
    // it: every terminal's files have the same names without it.
    const char* severalNeed = nullptr;
};

// An option that chooses the form of the output: given at all (value
// nullptr), or given this value.
struct FormChoice
{
    const char* option;
    const char* value;
    site::Form form;
};

// The form of a command's standard output: `form`, unless the first of
// `choices` that the command line meets says another.
struct Output
{
    site::Form form = site::Form::Lines;
    QVector<FormChoice> choices;

    site::Form of(const QCommandLineParser& options) const;
};

struct Command
{
    QStringList words;
    QString syntax; // the positional arguments, for the help
    QString summary;
    int minArgs;
    int maxArgs;
    QList<QCommandLineOption> options;
    Body body;
    Output output = {};
    Site site = {};
    // Its first argument is a month: {month} in a file pattern stands for it.
    bool namesMonth = false;

    // Its words, "records export".
    QString name() const { return words.join(QLatin1Char(' ')); }
};

// The command table, in the order the help shows it.
QList<Command> commands();

} // namespace ctl
