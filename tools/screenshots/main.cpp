// Takes real screenshots of the running program for the README: the main
// window connected to a terminal (the simulator) with the joint preview
// running, and each dialog after its Load button, grabbed to PNG files.
//
// Usage: manova-screenshots --host 127.0.0.1 --port 20086 --out docs/img

#include "app/MainWindow.h"
#include "app/panels/AddUserDlg.h"
#include "config/OutputCfgDlg.h"
#include "config/setSysInfoDlg.h"
#include "config/vendorCfgDlg.h"
#include "data/AccessRecordDlg.h"
#include "data/QRCodeDialog.h"
#include "data/RemoteEnrollDlg.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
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

// Shows a dialog without running it modally, clicks its first Load button (if
// any), and grabs it.
bool shoot(QDialog* dlg, const QString& file)
{
    dlg->show();
    spin(100);
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
        if (b->text().startsWith("Load")) {
            b->click();
            break;
        }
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
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Grabs Manova's windows to PNG files.");
    parser.addHelpOption();
    parser.addOption({ "out", "Folder for the pictures.", "dir", "docs/img" });
    parser.addOption({ "host", "Terminal address to connect to first.", "addr" });
    parser.addOption({ "port", "Terminal port.", "port", "20086" });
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
    window.findChild<QLineEdit*>("watchPortEdit")->setText("0");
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
    joint->click();
    spin(100);

    CmdClient* c = window.client();
    QTextEdit* h = window.hintLog();
    ok = shoot(new OutputCfgDlg(c, h, &window), out + "/output-config.png") && ok;
    ok = shoot(new vendorCfgDlg(c, h, &window), out + "/device-information.png") && ok;
    ok = shoot(new setSysInfoDlg(c, h, nullptr), out + "/factory-settings.png") && ok;
    ok = shoot(new AccessRecordDlg(c, h, &window), out + "/access-records.png") && ok;
    ok = shoot(new QRCodeDialog(c, h, &window), out + "/qr-codes.png") && ok;
    ok = shoot(new AddUserDlg(c, h, &window), out + "/add-user.png") && ok;
    ok = shoot(new RemoteEnrollDlg(c, h, &window), out + "/remote-enrollment.png") && ok;
    return ok ? 0 : 1;
}
