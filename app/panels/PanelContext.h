#pragma once

// What the main window's panels share, made by the window: the command
// client, the busy shield, the hint log and its group box, and the listening
// server. The panels are built first, in their tab order, and the hint log
// that the client writes to is the fifth of them; so the window fills this in
// once the client exists, before any handler can run, and each panel reads it
// when it acts.

#include "ui/look/AppLook.h"

class BusyShield;
class CmdClient;
class QTextEdit;
class QWidget;
class WatchServer;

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
