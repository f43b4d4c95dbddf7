// Takes real screenshots of the running program for the README: the main
// window connected to a terminal (the simulator) with the joint preview
// running, and each dialog after its Load buttons, grabbed to PNG files.
// Run it on an X server (scripts/screenshots.sh uses xvfb-run), so that the
// pictures show the fonts and the window an operator gets.
//
// Usage: manova-screenshots --host 127.0.0.1 --port 20086 --out docs/img
//        [--screen file.png]   the whole screen as well, e.g. a small one
//        [--window-only]       no dialogs

#include "app/MainWindow.h"
#include "app/panels/AddUserDlg.h"
#include "ui/dialogs/AccessRecordDlg.h"
#include "ui/dialogs/OutputCfgDlg.h"
#include "ui/dialogs/QRCodeDialog.h"
#include "ui/dialogs/RemoteEnrollDlg.h"
#include "ui/dialogs/setSysInfoDlg.h"
#include "ui/dialogs/vendorCfgDlg.h"
#include "ui/look/AppLook.h"
#include "ui/look/Scaling.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool save(QWidget* w, const QString& file)
{
    if (!w->grab().save(file)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// Shows a dialog without running it modally, clicks the buttons that fill
// it from the terminal (`loads`, by object name), and grabs it.
bool shoot(QDialog* dlg, const QStringList& loads, const QString& file)
{
    dlg->show();
    spin(100);
    for (const QString& name : loads) {
        if (auto* b = dlg->findChild<QPushButton*>(name))
            b->click();
    }
    spin(200);
    const bool ok = save(dlg, file);
    dlg->hide();
    delete dlg;
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    look::setScalingPolicy();
    QApplication app(argc, argv);
    look::applyAppFont();
    QApplication::setWindowIcon(look::appIcon());
    QCommandLineParser parser;
    parser.setApplicationDescription("Grabs Manova's windows to PNG files.");
    parser.addHelpOption();
    parser.addOption({ "out", "Folder for the pictures.", "dir", "docs/img" });
    parser.addOption({ "host", "Terminal address to connect to first.", "addr" });
    parser.addOption({ "port", "Terminal port.", "port", "20086" });
    parser.addOption({ "screen", "Also grab the whole screen to this file.", "file" });
    parser.addOption({ "window-only", "Grab the main window only, no dialogs." });
    parser.process(app);

    const QString out = parser.value("out");
    QDir().mkpath(out);
    MainWindow window;
    window.show();
    spin(100);
    if (!parser.isSet("host"))
        return save(&window, out + "/main-window.png") ? 0 : 1;

    window.findChild<QLineEdit*>("ipEdit")->setText(parser.value("host"));
    window.findChild<QSpinBox*>("portSpin")->setValue(parser.value("port").toInt());
    window.findChild<QPushButton*>("openBtn")->click();
    if (window.findChild<QPushButton*>("openBtn")->text() != "Refresh Connect") {
        std::fprintf(stderr, "could not connect to %s:%s\n", qPrintable(parser.value("host")),
            qPrintable(parser.value("port")));
        return 1;
    }
    QPushButton* joint = window.findChild<QPushButton*>("showMixBtn");
    joint->click();
    spin(1500);
    bool ok = save(&window, out + "/main-window.png");
    if (parser.isSet("screen")) {
        const QPixmap screen = window.screen()->grabWindow(0);
        ok = screen.save(parser.value("screen")) && ok;
        std::printf("%s\n", qPrintable(parser.value("screen")));
    }
    joint->click();
    spin(100);
    if (parser.isSet("window-only"))
        return ok ? 0 : 1;

    CmdClient* c = window.client();
    QTextEdit* h = window.hintLog();
    ok = shoot(new OutputCfgDlg(c, h, &window), { "getBtn" }, out + "/output-config.png") && ok;
    ok = shoot(new vendorCfgDlg(c, h, &window), { "getCfgBtn", "getRtcBtn", "getTofBiasBtn" },
             out + "/device-information.png")
        && ok;
    ok = shoot(
             new setSysInfoDlg(c, h, nullptr), { "randomSerialBtn" }, out + "/factory-settings.png")
        && ok;
    ok = shoot(new AccessRecordDlg(c, h, &window), { "getRecordFilesBtn" },
             out + "/access-records.png")
        && ok;
    ok = shoot(new QRCodeDialog(c, h, &window), { "readBtn" }, out + "/qr-codes.png") && ok;
    ok = shoot(new AddUserDlg(c, h, &window), { "getEmptyUIDBtn" }, out + "/add-user.png") && ok;
    ok = shoot(new RemoteEnrollDlg(c, h, &window), {}, out + "/remote-enrollment.png") && ok;
    return ok ? 0 : 1;
}
