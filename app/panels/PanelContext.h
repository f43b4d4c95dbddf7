#pragma once

// What the main window's panels share, made by the window before any panel:
// the command client (its lines go into the hint log), the busy shield, the
// hint log and its group box, and the listening server. Each panel keeps a
// pointer to it and reads it when it acts.

#include "ui/look/AppLook.h"

class CmdClient;
class QTextEdit;
class QWidget;
class WatchServer;

namespace app {

class BusyShield;

struct PanelContext
{
    CmdClient* client = nullptr;
    BusyShield* busy = nullptr;
    QTextEdit* hintLog = nullptr;
    const QWidget* hintGroup = nullptr; // dialogs open clear of it
    WatchServer* watchServer = nullptr;

    // Runs a dialog that takes the client and the hint log, clear of the Hint panel.
    template <typename Dialog> void runDialog(QWidget* parent) const
    {
        Dialog dialog(client, hintLog, parent);
        look::placeClearOf(&dialog, hintGroup);
        dialog.exec();
    }
};

} // namespace app
