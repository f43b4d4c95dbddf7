// Sets the factory access code in the settings of the user who runs it:
//   manova-access-code          asks for the new code twice (not echoed)
//   manova-access-code --reset  returns to the built-in default
// Only a salted digest of the code is stored.

#include "accesscode/AccessCode.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

// Changes or resets the stored access code from the command line. main() matches the whole
// argument list against the known options; with no arguments it calls readHidden() twice and
// passes the code to AccessCode only when both entries agree, so a refused entry leaves the
// settings untouched. Prompts and results go to stderr and only the help to stdout, and the exit
// status follows the state of the settings.
const char kHelp[] = "Usage: manova-access-code [--reset]\n"
                     "\n"
                     "Sets the factory access code that the window asks for, in the settings of\n"
                     "the user who runs it. Without options it asks for the new code twice (not\n"
                     "echoed on a terminal); only a salted digest of it is stored.\n"
                     "\n"
                     "Options:\n"
                     "  --reset     Return to the built-in default code.\n"
                     "  -h, --help  Show this help.\n"
                     "\n"
                     "Exit status: 0 done, 1 nothing changed (an empty code, two entries that\n"
                     "differ, settings that cannot be written), 2 a usage error.\n";

// Reads one line from standard input with echo off where it is a terminal.
std::string readHidden(const char* prompt)
{
    // The prompt ends without a newline, hence the explicit flush before waiting for input.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    std::string line;
#ifdef Q_OS_UNIX
    termios old {};
    // True only if the current state was also read, so that there is something valid to restore;
    // piped input skips the echo handling.
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed before this point, so early keystrokes do not slip
        // into the code.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // At end of input the line stays empty, which main() rejects: as an empty code the first time,
    // as a differing entry the second.
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        // The user's Enter was not echoed, so the line break is written here.
        std::fputs("\n", stderr);
    }
#elif defined(Q_OS_WIN)
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode() fails for a pipe or a file, so it doubles as the test for a console.
    const bool console = GetConsoleMode(in, &mode);
    if (console)
        SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    std::getline(std::cin, line);
    if (console) {
        SetConsoleMode(in, mode);
        std::fputs("\n", stderr);
    }
#else
    std::getline(std::cin, line);
#endif
    // Input with CRLF line ends keeps its '\r' after getline(): "abc\r" becomes "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QSettings settings { QLatin1String(AccessCode::kOrganisation),
        QLatin1String(AccessCode::kApplication) };
    AccessCode code(&settings);
    const QStringList args = app.arguments().mid(1);
    // The whole list is compared, so "--reset" followed by another argument matches nothing here
    // and ends as a usage error with status 2.
    if (args == QStringList { QStringLiteral("--reset") }) {
        code.reset();
        std::fprintf(stderr, "The factory access code is back to its default.\n");
        return settings.status() == QSettings::NoError ? 0 : 1;
    }
    if (args == QStringList { QStringLiteral("--help") }
        || args == QStringList { QStringLiteral("-h") }) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!args.isEmpty()) {
        std::fprintf(stderr, "usage: manova-access-code [--reset]\n");
        return 2;
    }
    const std::string first = readHidden("New factory access code: ");
    if (first.empty()) {
        std::fprintf(stderr, "An empty code is not accepted; nothing changed.\n");
        return 1;
    }
    if (readHidden("Repeat it: ") != first) {
        std::fprintf(stderr, "The two entries differ; nothing changed.\n");
        return 1;
    }
    code.set(QString::fromStdString(first));
    if (settings.status() != QSettings::NoError) {
        std::fprintf(
            stderr, "The settings could not be written: %s\n", qPrintable(settings.fileName()));
        return 1;
    }
    std::fprintf(
        stderr, "The factory access code was changed (%s).\n", qPrintable(settings.fileName()));
    return 0;
}
