// manovactl's help, manual page and completion from the command table (Help.h).

#include "tools/manovactl/Help.h"

#include <QMap>
#include <QSet>

#include <algorithm>

namespace ctl::help {

namespace {

// Joins the words of a phrase that must stay on one line; never in the table's text.
const QChar kGlue(0xE000);
// Where an option's description starts, at most.
constexpr int kOptionColumn = 26;
constexpr int kCommandIndent = 2;
constexpr int kSummaryIndent = 6;

// An option's name as it is typed: -o, --output.
QString dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString optionNames(const QCommandLineOption& o)
{
    QStringList names;
    for (const QString& n : o.names())
        names << dashed(n);
    QString text = names.join(QLatin1String(", "));
    if (!o.valueName().isEmpty())
        text += QStringLiteral(" <%1>").arg(o.valueName());
    return text;
}

// Drops the options marked as hidden, for the help pages and the manual page alike.
QList<QCommandLineOption> shown(const QList<QCommandLineOption>& options)
{
    QList<QCommandLineOption> out;
    for (const QCommandLineOption& o : options) {
        if (!(o.flags() & QCommandLineOption::HiddenFromHelp))
            out << o;
    }
    return out;
}

// The options in two columns; a name too long for the first starts a line of its own.
QString optionBlock(const QList<QCommandLineOption>& options, const QStringList& keep)
{
    int longest = 0;
    for (const QCommandLineOption& o : shown(options))
        longest = std::max(longest, int(optionNames(o).size()));
    // The indent, the longest names up to the cap, and two spaces: names of at most 20 characters
    // put descriptions at column 24, while one of 40 counts as 26 and puts them at 30.
    const int column = kCommandIndent + std::min(longest, kOptionColumn) + 2;
    QString out = QStringLiteral("Options:\n");
    for (const QCommandLineOption& o : shown(options)) {
        const QString names = QString(kCommandIndent, QLatin1Char(' ')) + optionNames(o);
        // The description is wrapped first, with every line indented to the column, and the names
        // are then laid over the blank margin of its first line. With a column of 24, indented
        // names of 15 characters replace 15 spaces and leave 9, so the description does not move.
        QString text = wrap(o.description(), column, kWidth, keep);
        if (names.size() + 2 <= column)
            text.replace(0, names.size(), names);
        else
            text.prepend(names + QLatin1Char('\n'));
        out += text;
    }
    return out;
}

QString commandLine(const Entry& e)
{
    // Trimmed for a command without arguments, which would otherwise end in a space.
    return (e.name + QLatin1Char(' ') + e.syntax).trimmed();
}

// The command names as the `keep` phrases of wrap().
QStringList names(const QList<Entry>& table)
{
    QStringList out;
    for (const Entry& e : table)
        out << e.name;
    return out;
}

// roff text: a backslash and a minus as themselves, no line read as a request.
QString roff(const QString& text)
{
    QString r = text;
    // Backslashes go first. Done after the minus, this step would also hit the backslash of each
    // "\-" and turn it into "\e-".
    r.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    r.replace(QLatin1Char('-'), QLatin1String("\\-"));
    QStringList lines = r.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        // A line that begins with a dot or an apostrophe is a request to roff; the zero-width "\&"
        // in front makes it plain text. It is added after the escaping above, which would
        // otherwise spoil its own backslash.
        if (l.startsWith(QLatin1Char('.')) || l.startsWith(QLatin1Char('\'')))
            l.prepend(QLatin1String("\\&"));
    }
    return lines.join(QLatin1String("\n.br\n"));
}

// Only the names and descriptions pass through roff(). The font changes and the .TP requests are
// put around them afterwards, since escaping would print them as text.
QString manOptions(const QList<QCommandLineOption>& options)
{
    QString out;
    for (const QCommandLineOption& o : shown(options)) {
        QStringList names;
        for (const QString& n : o.names())
            names << QStringLiteral("\\fB%1\\fR").arg(roff(dashed(n)));
        QString head = names.join(QLatin1String(", "));
        if (!o.valueName().isEmpty())
            head += QStringLiteral(" \\fI%1\\fR").arg(roff(o.valueName()));
        out += QStringLiteral(".TP\n%1\n%2\n").arg(head, roff(o.description()));
    }
    return out;
}

// Inside single quotes bash expands nothing and reads a case pattern literally. Words are not
// escaped, so none may hold a single quote.
QString shellWords(const QStringList& words)
{
    return QLatin1Char('\'') + words.join(QLatin1Char(' ')) + QLatin1Char('\'');
}

} // namespace

// Fills lines greedily, word by word. Spaces inside the `keep` phrases are swapped for kGlue
// first, so the split sees such a phrase as one word, and the last step turns them back into
// spaces.
QString wrap(const QString& text, int indent, int width, const QStringList& keep)
{
    QString glued = text;
    QStringList phrases = keep;
    // The longest first: "distance correction set" before "distance correction".
    std::sort(phrases.begin(), phrases.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& p : qAsConst(phrases)) {
        // A phrase of one word has no space to protect.
        if (p.contains(QLatin1Char(' ')))
            glued.replace(p, QString(p).replace(QLatin1Char(' '), kGlue));
    }
    const QString margin(indent, QLatin1Char(' '));
    QString out;
    for (const QString& paragraph : glued.split(QLatin1Char('\n'))) {
        QString line = margin;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // A line longer than the indent already holds a word. At width 80, a line of 75 takes
            // a word of 4 (75 + 1 + 4 = 80), but one of 5 starts the next line. On an empty line
            // the test is skipped, so an overlong word is placed instead of looping or leaving a
            // blank line.
            if (line.size() > indent && line.size() + 1 + word.size() > width) {
                out += line + QLatin1Char('\n');
                line = margin;
            }
            if (line.size() > indent)
                line += QLatin1Char(' ');
            line += word;
        }
        // Runs for every paragraph, so an empty text still gives one line of margin. optionBlock
        // counts on that margin to lay the names of an option without a description over it.
        out += line + QLatin1Char('\n');
    }
    return out.replace(kGlue, QLatin1Char(' '));
}

QString overview(const Program& program, const QList<Entry>& table)
{
    const QStringList keep = names(table);
    QString out = QStringLiteral("Usage: %1 [options] <command> [<args>]\n"
                                 "       %1 <command> --help\n\n")
                      .arg(program.name);
    // wrap() already ends its text with a line break; the one added here makes the blank line
    // between the blocks.
    out += wrap(program.description, 0, kWidth, keep) + QLatin1Char('\n');
    out += wrap(program.exitCodes, 0, kWidth, keep) + QLatin1Char('\n');
    out += optionBlock(program.options, keep) + QLatin1Char('\n');
    out += QStringLiteral("Commands (%1 COMMAND --help describes one, with its options):\n")
               .arg(program.name);
    for (const Entry& e : table) {
        out += QString(kCommandIndent, QLatin1Char(' ')) + commandLine(e) + QLatin1Char('\n');
        out += wrap(e.summary, kSummaryIndent, kWidth, keep);
    }
    return out;
}

QString page(
    const Program& program, const Entry& command, const QString& note, const QList<Entry>& table)
{
    const QStringList keep = names(table);
    // Trimmed before wrapping, because a command without arguments leaves a space where its syntax
    // would stand.
    QString out = wrap(QStringLiteral("Usage: %1 [options] %2 [<command options>] %3")
                           .arg(program.name, command.name, command.syntax)
                           .trimmed(),
        0, kWidth, keep);
    out += QLatin1Char('\n') + wrap(command.summary, 0, kWidth, keep);
    out += QLatin1Char('\n') + wrap(note, 0, kWidth, keep);
    out += QLatin1Char('\n') + optionBlock(command.options, keep);
    out += QLatin1Char('\n') + wrap(program.exitCodes, 0, kWidth, keep);
    return out;
}

QString manPage(const Program& program, const QList<Entry>& table)
{
    const QString name = program.name;
    // The part of the description before its first colon, with a small first letter, for the NAME
    // line: "Controls a terminal: more" becomes "controls a terminal". That part must not be
    // empty, since its first character is changed in place.
    QString purpose = program.description.section(QLatin1Char(':'), 0, 0);
    purpose[0] = purpose[0].toLower();
    // The texts pass through roff() while the requests in the template stay raw. All the values go
    // in with one arg() call, so a "%1" inside a description is not taken for a placeholder. The
    // .nh request turns hyphenation off, which keeps words and options whole.
    QString out
        = QStringLiteral(".\\\" Made by %1 --man from its command table.\n"
                         ".TH %2 1 \"\" \"%1 %3\" \"User Commands\"\n"
                         ".nh\n"
                         ".SH NAME\n%1 \\- %4\n"
                         ".SH SYNOPSIS\n\\fB%1\\fR [\\fIoptions\\fR] \\fIcommand\\fR "
                         "[\\fIargs\\fR]\n.br\n\\fB%1\\fR \\fIcommand\\fR \\fB\\-\\-help\\fR\n"
                         ".SH DESCRIPTION\n%5\n"
                         ".SH OPTIONS\n%6")
              .arg(name, name.toUpper(), roff(program.version), roff(purpose),
                  roff(program.description), manOptions(program.options));
    out += QStringLiteral(".SH COMMANDS\n");
    for (const Entry& e : table) {
        out += QStringLiteral(".TP\n\\fB%1\\fR").arg(roff(e.name));
        if (!e.syntax.isEmpty())
            out += QStringLiteral(" \\fI%1\\fR").arg(roff(e.syntax));
        out += QLatin1Char('\n') + roff(e.summary) + QLatin1Char('\n');
        // .RS and .RE indent a command's options below its summary; a command whose options are
        // all hidden gets no such block.
        if (!shown(e.options).isEmpty())
            out += QStringLiteral(".RS\n%1.RE\n").arg(manOptions(e.options));
    }
    out += QStringLiteral(".SH EXIT STATUS\n%1\n").arg(roff(program.exitCodes));
    if (!program.environment.isEmpty()) {
        out += QStringLiteral(".SH ENVIRONMENT\n");
        for (const QString& fact : program.environment) {
            // Splits at the first ": " only: "NAME: sets a: b" gives the term "NAME" and the text
            // "sets a: b".
            out += QStringLiteral(".TP\n\\fB%1\\fR\n%2\n")
                       .arg(roff(fact.section(QLatin1String(": "), 0, 0)),
                           roff(fact.section(QLatin1String(": "), 1)));
        }
    }
    return out;
}

// Builds tables from the commands and then prints them as a script. The script reduces the words
// before the cursor to a path of command words and arguments, and a case over that path picks the
// words to offer or falls back to file names.
QString bashCompletion(const Program& program, const QList<Entry>& table)
{
    // What may follow each run of command words, and the options that take a value.
    QMap<QString, QStringList> next;
    QSet<QString> valued;
    auto noteOptions = [&valued](const QList<QCommandLineOption>& options, QStringList* words) {
        for (const QCommandLineOption& o : options) {
            for (const QString& n : o.names()) {
                const QString word = dashed(n);
                if (words)
                    *words << word;
                if (!o.valueName().isEmpty())
                    valued << word;
            }
        }
    };
    QStringList top;
    noteOptions(program.options, &top);
    QStringList full; // the commands, longest first: a case takes its first match
    QSet<QString> fileFirst, fileLater; // commands whose first, or a later, argument is a file
    for (const Entry& e : table) {
        const QStringList words = e.name.split(QLatin1Char(' '));
        // Files each word under the words before it: "records delete" puts "records" under the
        // empty key and "delete" under "records". Commands that share a first word would offer it
        // several times without the contains() test.
        for (int i = 0; i < words.size(); ++i) {
            QStringList& after = next[words.mid(0, i).join(QLatin1Char(' '))];
            if (!after.contains(words[i]))
                after << words[i];
        }
        // A first argument of a few words ("<output|vendor>") is offered too;
        // a file ("<file>", "<users.csv>") is completed as one.
        const QStringList args = e.syntax.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        auto isFile = [](const QString& a) {
            return a.contains(QLatin1String("file")) || a.contains(QLatin1Char('.'));
        };
        // Of "<output|vendor>" the middle 13 of 15 characters remain without the brackets, and the
        // split at the bar gives two words to offer.
        const QString first = args.value(0);
        if (first.startsWith(QLatin1Char('<')) && first.contains(QLatin1Char('|')))
            next[e.name] << first.mid(1, first.size() - 2).split(QLatin1Char('|'));
        // fileFirst serves the case where just the command has been typed, fileLater the one where
        // arguments already follow it.
        if (isFile(first))
            fileFirst << e.name;
        if (std::any_of(args.begin(), args.end(), isFile))
            fileLater << e.name;
        noteOptions(e.options, &next[e.name]);
        next[e.name] << QStringLiteral("--help");
        full << e.name;
    }
    // Appended after the loop, so the command words come before the program's options in the list
    // for an empty path.
    next[QString()] += top;
    std::sort(full.begin(), full.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // A QSet has no fixed order; sorting makes the script come out the same on every run.
    QStringList valuedList = valued.values();
    valuedList.sort();
    const QString valuedPattern = valuedList.join(QLatin1Char('|'));

    const QString name = program.name;
    // Dashes become underscores to give a plain function name: "manovactl" gives "_manovactl", and
    // "_manovactl_files" for the helper.
    const QString fn = QLatin1Char('_') + QString(name).replace(QLatin1Char('-'), QLatin1Char('_'));
    // The loop stops before the word being typed. An option that takes a value sets skip, so its
    // value does not count as a command word; other words with a dash are passed over. "config get
    // -o x output" therefore gives the path "config get output". When the word before the cursor
    // is itself such an option, its value is completed as a file name and the rest is not reached.
    QString out = QStringLiteral(
        "# bash completion for %1, made by %1 --bash-completion from its command table.\n"
        "# File names whole, also with spaces in them.\n"
        "%2_files()\n{\n"
        "    compopt -o filenames 2>/dev/null\n"
        "    mapfile -t COMPREPLY < <(compgen -f -- \"$1\")\n"
        "}\n"
        "%2()\n{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local path='' word i skip='' next\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        word=${COMP_WORDS[i]}\n"
        "        if [ -n \"$skip\" ]; then skip=''; continue; fi\n"
        "        case $word in\n"
        "        %3) skip=1 ;;\n"
        "        -*) ;;\n"
        "        *) path=\"${path:+$path }$word\" ;;\n"
        "        esac\n"
        "    done\n"
        "    case $prev in\n"
        "    %3) %2_files \"$cur\"; return ;;\n"
        "    esac\n"
        "    case $path in\n")
                      .arg(name, fn, valuedPattern);
    // A file argument: file names, or the command's options after a dash.
    const QString fileOrOption
        = QStringLiteral("\n        [[ $cur == -* ]] || { %1_files \"$cur\"; return; }").arg(fn);
    // These patterns match the whole path, so their order does not matter. The empty key needs the
    // explicit '' to stand for a path without words.
    for (auto it = next.cbegin(); it != next.cend(); ++it)
        out += QStringLiteral("    %1) next=%2%3 ;;\n")
                   .arg(it.key().isEmpty() ? QStringLiteral("''") : shellWords({ it.key() }),
                       shellWords(it.value()),
                       fileFirst.contains(it.key()) ? fileOrOption : QString());
    // These match a command followed by at least one argument: 'config get '* takes "config get
    // output", and the space keeps it from taking a longer word such as "config gets". They come
    // after the exact patterns, so a command that begins with the words of a shorter one is still
    // found by its full name.
    for (const QString& command : qAsConst(full))
        out += QStringLiteral("    %1*) next=%2%3 ;;\n")
                   .arg(shellWords({ command + QLatin1Char(' ') }), shellWords(next.value(command)),
                       fileLater.contains(command) ? fileOrOption : QString());
    // A path that no pattern knows falls back to file names. Otherwise compgen keeps the words of
    // next that begin with what has been typed.
    out += QStringLiteral("    *) %1_files \"$cur\"; return ;;\n"
                          "    esac\n"
                          "    mapfile -t COMPREPLY < <(compgen -W \"$next\" -- \"$cur\")\n"
                          "}\n"
                          "complete -F %1 %2\n")
               .arg(fn, name);
    return out;
}

} // namespace ctl::help
