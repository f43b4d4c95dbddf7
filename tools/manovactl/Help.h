#pragma once

// manovactl's help pages, manual page and bash completion, all made from the
// command table (Commands.cpp), so none of them is a list kept by hand. Text
// is wrapped at spaces only: a word, an option or a command's words are never
// split over two lines.

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

namespace ctl::help {

// The width the help pages are wrapped to.
constexpr int kWidth = 80;

// One command of the table, as the help shows it.
struct Entry
{
    QString name; // its words, "records delete"
    QString syntax; // its positional arguments, "<YYYY-MM>"
    QString summary;
    QList<QCommandLineOption> options;
};

// The program's own text: what it does, its options and the exit codes.
struct Program
{
    QString name; // manovactl
    QString version;
    QString description;
    QList<QCommandLineOption> options; // the options before the command
    QString exitCodes;
    QStringList environment; // "NAME: what it sets", one fact each
};

// `text` wrapped at spaces to `width`, each line indented by `indent`; the
// phrases of `keep` (command names) stay on one line. A word longer than a
// line stands alone on its line.
QString wrap(const QString& text, int indent, int width = kWidth, const QStringList& keep = {});

// manovactl --help: the options, then every command with its summary.
QString overview(const Program& program, const QList<Entry>& table);
// manovactl COMMAND --help; `note` is what holds for every command.
QString page(
    const Program& program, const Entry& command, const QString& note, const QList<Entry>& table);
// manovactl --man: the manual page (roff, man(7)).
QString manPage(const Program& program, const QList<Entry>& table);
// manovactl --bash-completion: a bash completion script.
QString bashCompletion(const Program& program, const QList<Entry>& table);

} // namespace ctl::help
