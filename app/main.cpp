#include "app/MainWindow.h"
#include "ui/look/AppLook.h"
#include "ui/look/Scaling.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QCoreApplication::setOrganizationDomain(QStringLiteral("manova.corvane.example"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Manova"));
    QCoreApplication::setApplicationVersion(QStringLiteral("V1.0"));
    look::setScalingPolicy();
    QApplication app(argc, argv);
    look::applyAppFont();
    QApplication::setWindowIcon(look::appIcon());
    MainWindow window;
    window.show();
    return app.exec();
}
