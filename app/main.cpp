/*
 * Answers the help and version options on the console, or else opens the window and runs the event
 * loop, whose result is the exit code. The order is fixed around the QApplication object: the
 * scaling policy comes before it, the font and icon after it, and the window last.
 */
#include "app/MainWindow.h"
#include "ui/look/AppLook.h"
#include "ui/look/Scaling.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char kVersion[] = "V1.0";

const char kHelp[] = "Usage: manova [Qt options]\n"
                     "\n"
                     "Opens the Manova window, which manages palm terminals over the network:\n"
                     "users and enrollment, live preview and capture, the device's configuration,\n"
                     "access records, QR codes and the messages a terminal sends. Scripts use\n"
                     "manovactl instead.\n"
                     "\n"
                     "Options:\n"
                     "  -h, --help     Show this help.\n"
                     "  -v, --version  Print the version.\n"
                     "  Qt's own options (-platform, -style, ...) are passed on to Qt.\n";

} // namespace

int main(int argc, char* argv[])
{
    // Answered before QApplication, which needs a display.
    for (int i = 1; i < argc; ++i) {
        // Whole arguments are compared and the first match wins: -v -h prints the version.
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v")) {
            std::printf("manova %s\n", kVersion);
            return 0;
        }
    }
    QCoreApplication::setOrganizationDomain(QStringLiteral("manova.corvane.example"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Manova"));
    QCoreApplication::setApplicationVersion(QLatin1String(kVersion));
    look::setScalingPolicy();
    QApplication app(argc, argv);
    // MainWindow takes its fixed size from sizeHint() while it is constructed, so the font must be
    // in place by then.
    look::applyAppFont();
    QApplication::setWindowIcon(look::appIcon());
    MainWindow window;
    window.show();
    return app.exec();
}
