#pragma once

// The main window: a shell that makes the command client, the listening
// server and the panels, lays the panels out and owns connect and disconnect.
// Each panel is a class that owns its widgets and its handlers; the public
// slots here forward to them:
//   app/panels/PreviewPanel       image panel and Video Control (its preview
//                                 loop in app/panels/PreviewController)
//   app/panels/UserOpPanel        User Operation, with Get Palm Height
//   app/panels/SettingsPanel      Settings
//   app/panels/WatchPanel         Message Listening
//   app/panels/HintPanel          Hint
//   app/panels/ConnPanel          Device Connect

#include "app/panels/PanelContext.h"

#include <QMainWindow>
#include <QMargins>
#include <QPoint>

class CmdClient;
class QShowEvent;
class QTextEdit;
class QWidget;

namespace app {
class ConnPanel;
class HintPanel;
class PreviewPanel;
class SettingsPanel;
class UserOpPanel;
class WatchPanel;
} // namespace app

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    CmdClient* client() const { return m_context.client; }
    QTextEdit* hintLog() const { return m_context.hintLog; }

    // Fits the window to a screen whose free area is `available`, as it is
    // fitted to its own screen when built: where the panels do not fit, they
    // scroll, and the next show (or now, when shown) scrolls Device Connect
    // into view. Tests call it for screens of other sizes.
    void fitInto(const QRect& available);

public slots:
    // Image preview and capture.
    void irImgLabelMouseMoved(QPoint pos);
    void irImgLabelMousePressed(QPoint pos);
    void rgbImgLabelMouseMoved(QPoint pos);
    void rgbImgLabelMousePressed(QPoint pos);
    void update_task();
    int setImgUpdateState();
    void showRgbBtnClickAct();
    void showIrBtnClickAct();
    void showMixBtnClickAct();
    void saveRgbPngBtnClickAct();
    void saveIrPngBtnClickAct();
    void saveMixPngBtnClickAct();
    void saveRgbRawBtnClickAct();
    void saveIrRawBtnClickAct();
    void saveMixRawBtnClickAct();

    // Message listening.
    void clearWatchTextBtnClickAct();
    void openWatchBtnClickAct();

    // Hint panel.
    void clearInfoTextBtnClickAct();

    // User operation.
    void addUserBtnClickAct();
    void enrollBtnClickAct();
    void recgBtnClickAct();
    void getTofDistBtnClickAct();
    void idealBtnClickAct();
    void delUserBtnClickAct();
    void getUserListBtnClickAct();
    void exportUserInfoBtnClickAct();
    void clearUserBtnClickAct();
    void remoteEnrollBtnClickAct();
    void clearUserFeatBtnClickAct();
    void importFeatureBtnClickAct();

    // Settings.
    void getSysInfoBtnClickAct();
    void manuCfgBtnClickAct();
    void restartBtnClickAct();
    void sysCfgBtnClickAct();
    void recordBtnClickAct();
    void rebootBtnClickAct();
    void devCfgAct();
    void qrcodeBtnClickAct();
    void getModeBtnClickAct();

    // Device connection.
    void openBtnClickAct();
    void closeBtnClickAct();
    void enableConnAct();
    void disableConnAct();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    // On a screen smaller than the window: the window takes the screen's
    // free area and its panels scroll.
    void fitScreen();
    void showConnPanel();
    void setConnPanelsEnabled(bool on);

    // Made first, since the client and the panels write into its log; its
    // group box joins the window in its turn, after Message Listening.
    app::HintPanel* m_hint;
    // The client, the busy shield, the hint log, the server: complete
    // before the first panel is built.
    const app::PanelContext m_context;
    // The other panels, made in this order, which with the Hint panel
    // placed between Message Listening and Settings is their tab order.
    app::PreviewPanel* m_preview = nullptr;
    app::UserOpPanel* m_userOp = nullptr;
    app::WatchPanel* m_watch = nullptr;
    app::SettingsPanel* m_settings = nullptr;
    app::ConnPanel* m_conn = nullptr;
    QWidget* m_panels = nullptr; // the fixed content, scrolled on a small screen
    QMargins m_panelMargins; // its layout's own margins, narrowed to spare a scroll bar
    bool m_connIntoView = false; // the next show scrolls Device Connect into view
};
