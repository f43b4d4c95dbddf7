#include "ui/look/Scaling.h"

#include <QGuiApplication>
#include <QtGlobal>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QByteArray>
#include <QList>

// After Qt's headers: Xlib defines macros (Bool, None, ...) that Qt's use.
#include <X11/Xlib.h>
#endif

namespace look {

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Whether the X server's resources set Xft.dpi, the setting that Qt 6 scales
// by; true where there is no X server to ask (another platform).
bool xftDpiSet()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return true;
    bool set = false;
    if (const char* resources = XResourceManagerString(display)) {
        for (const QByteArray& line : QByteArray(resources).split('\n'))
            set = set || (line.startsWith("Xft.dpi:") && line.mid(8).trimmed().toDouble() > 0);
    }
    XCloseDisplay(display);
    return set;
}
#endif

} // namespace

void setScalingPolicy()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Without Xft.dpi Qt 5 takes the monitor's physical DPI, Qt 6 takes 96.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI") && !xftDpiSet())
        qputenv("QT_FONT_DPI", "96");
#endif
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
}

} // namespace look
