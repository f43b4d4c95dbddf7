// Prints the device pixel ratio that the window gets on the X server it runs
// on, after the program's scaling policy: "dpr <ratio>".

#include "ui/look/Scaling.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[])
{
    look::setScalingPolicy();
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    std::printf("dpr %g\n", window.devicePixelRatioF());
    return 0;
}
