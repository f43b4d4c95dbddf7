// manovactl: every terminal operation of the Manova window from the command
// line, without a display.

#include "tools/manovactl/Commands.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char* argv[])
{
    // The link's debug lines would mix with the tool's messages on standard
    // error; QT_LOGGING_RULES still turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("manova.*.debug=false"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("manovactl"));
    QCoreApplication::setApplicationVersion(QStringLiteral("V1.0"));
    return ctl::run(QCoreApplication::arguments().mid(1));
}
