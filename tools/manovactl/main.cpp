// manovactl: every terminal operation of the Manova window from the command
// line, without a display.

#include "tools/manovactl/Commands.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("manovactl"));
    QCoreApplication::setApplicationVersion(QStringLiteral("V1.0"));
    return ctl::run(QCoreApplication::arguments().mid(1));
}
