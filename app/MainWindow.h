#pragma once

// The main window: a shell that creates the command client, the listening
// server and the preview timer, lays out the seven panels and owns connect and
// disconnect. Each panel's builder and slots live in the file named for it:
//   app/MainWindow.cpp          Device Connect and Hint panels, layout
//   app/panels/VideoPanel.cpp   image panel, Video Control, preview loop
//   app/panels/UserOpPanel.cpp  User Operation panel
//   app/panels/SettingsPanel.cpp Settings panel
//   listen/WatchPanel.cpp       Message Listening panel

#include <QImage>
#include <QMainWindow>
#include <QMargins>
#include <QPixmap>
#include <QPoint>

#include <vector>

class BusyShield;
class CmdClient;
class ImgLabel;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QTextEdit;
class QTimer;
class TimerWake;
class WatchServer;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    CmdClient* client() const { return cmdClient; }
    QTextEdit* hintLog() const { return infoText; }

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
    void getModeBtnClickAct();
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

    // Device connection.
    void openBtnClickAct();
    void closeBtnClickAct();
    void enableConnAct();
    void disableConnAct();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Builders, one per panel; each returns its group box.
    QGroupBox* buildImgPanel(); // also allocates the image buffers
    QGroupBox* buildVideoCtrlPanel();
    QGroupBox* buildUserOpPanel();
    QGroupBox* buildSettingsPanel();
    QGroupBox* buildWatchPanel();
    QGroupBox* buildHintPanel();
    QGroupBox* buildConnPanel();
    void buildWindow();
    // On a screen smaller than the window: the window takes the screen's
    // free area and its panels scroll.
    void fitScreen();
    void showConnPanel();
    void setConnPanelsEnabled(bool on);

    // ---- shell -----------------------------------------------------------
    CmdClient* cmdClient = nullptr;
    // The wait cursor and the dropping of input during an operator's command.
    BusyShield* busyShield = nullptr;
    QTextEdit* infoText = nullptr;
    QGroupBox* hintGroup = nullptr; // dialogs open clear of it
    QGroupBox* connGroup = nullptr;
    QWidget* panels = nullptr; // the fixed content, scrolled on a small screen
    QMargins panelMargins; // its layout's own margins, narrowed to spare a scroll bar
    bool connIntoView = false; // the next show scrolls Device Connect into view
    QComboBox* connModeCombo = nullptr;
    QLineEdit* ipEdit = nullptr;
    QSpinBox* portSpin = nullptr;
    QPushButton* openBtn = nullptr;
    QPushButton* closeBtn = nullptr;

    // ---- image preview and capture ---------------------------------------
    // One side of the image panel, the palmprint (rgb) or the palm vein (ir)
    // camera: the same members twice, so that the paired slots share a body.
    struct ImgPane
    {
        ImgLabel* imgLabel = nullptr; // the view
        QImage image; // the last frame shown (shares `frame`); null until one arrives
        std::vector<uchar> imgBuf; // the last frame as received
        // A view over imgBuf, built once: a frame is shown without copying the
        // buffer; the view scales it as it paints.
        QImage frame;
    };

    int imgHeight = 720;
    int imgWidth = 540;
    int imgUpdateState = 0;
    QTimer* updateTimer = nullptr;
    TimerWake* updateWake = nullptr;
    QGroupBox* imgGroup = nullptr;
    QGroupBox* videoCtrlGroup = nullptr;
    ImgPane rgb;
    ImgPane ir;
    QLabel* pixLabel = nullptr;
    QPushButton* showRgbBtn = nullptr;
    QPushButton* showIrBtn = nullptr;
    QPushButton* showMixBtn = nullptr;
    QPushButton* getTofDistBtn = nullptr;
    QPushButton* saveRgbPngBtn = nullptr;
    QPushButton* saveIrPngBtn = nullptr;
    QPushButton* saveJointPngBtn = nullptr;
    QPushButton* saveRgbRawBtn = nullptr;
    QPushButton* saveIrRawBtn = nullptr;
    QPushButton* saveJointRawBtn = nullptr;
    // Runs or stops one toggle's job by its caption.
    void toggleImgUpdate(QPushButton* button, const QString& idle, const QString& running,
        int state, int intervalMs);
    // Stops a running preview or palm-height reading (reconnect, disconnect):
    // timer stopped, state 0, the four toggles enabled, captions untouched.
    void stopPreview();
    // Starts the preview timer and wakes the event loop when it is due.
    void armUpdateTimer(int ms);
    void failImgUpdate(const QString& line);
    void showFrame(ImgPane* pane);
    void showPixel(QPoint pos, const ImgPane& pane);
    void savePng(const QImage& image, const char* prefix);
    void savePanePng(const ImgPane& pane, const QString& emptyLine, const char* prefix);
    void saveRaw(const QString& caption, const uchar* data, qint64 size);

    // ---- user operation --------------------------------------------------
    QGroupBox* userOpGroup = nullptr;
    QSpinBox* userIdSpin = nullptr;
    QComboBox* handTypeCombo = nullptr;
    QComboBox* workModeCombo = nullptr;

    // ---- settings --------------------------------------------------------
    QGroupBox* settingsGroup = nullptr;
    QPushButton* getSysInfoBtn = nullptr;
    QPushButton* devCfgBtn = nullptr;
    QPushButton* restartBtn = nullptr;
    QPushButton* sysCfgBtn = nullptr;
    QPushButton* recordBtn = nullptr;
    QPushButton* rebootBtn = nullptr;
    QPushButton* manuCfgBtn = nullptr;
    QPushButton* qrcodeBtn = nullptr;
    QPushButton* getModeBtn = nullptr;

    // ---- message listening -----------------------------------------------
    QGroupBox* watchGroup = nullptr;
    WatchServer* watchServer = nullptr;
    QPushButton* openWatchBtn = nullptr;
    QTextEdit* watchText = nullptr;
    QLineEdit* watchPortEdit = nullptr;
};
