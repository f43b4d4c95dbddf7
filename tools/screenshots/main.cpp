// Takes real screenshots of the running program for the README: the main
// window (connected to a terminal or simulator when one is given) grabbed to
// PNG files.

#include "app/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Grabs Manova's windows to PNG files.");
    parser.addHelpOption();
    parser.addOption({"out", "Folder for the pictures.", "dir", "docs/img"});
    parser.addOption({"host", "Terminal address to connect to first.", "addr"});
    parser.addOption({"port", "Terminal port.", "port", "20086"});
    parser.process(app);

    const QString out = parser.value("out");
    QDir().mkpath(out);
    MainWindow window;
    window.show();
    if (parser.isSet("host")) {
        window.findChild<QLineEdit*>("ipEdit")->setText(parser.value("host"));
        window.findChild<QSpinBox*>("portSpin")->setValue(parser.value("port").toInt());
        window.findChild<QLineEdit*>("watchPortEdit")->setText("0");
        window.findChild<QPushButton*>("openBtn")->click();
    }
    QTimer::singleShot(300, &app, [&] {
        const QString file = out + "/main-window.png";
        if (!window.grab().save(file)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
            app.exit(1);
            return;
        }
        std::printf("%s\n", qPrintable(file));
        app.quit();
    });
    return app.exec();
}
