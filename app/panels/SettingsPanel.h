#pragma once

// The Settings panel: system information, the work mode, reboot, and the
// configuration and data dialogs, the factory one behind the factory access
// code.

#include "app/panels/PanelContext.h"

#include <QObject>

class QGroupBox;
class QWidget;

namespace app {

class SettingsPanel : public QObject
{
    Q_OBJECT
public:
    // The group box is made as a child of `window`, which lays it out.
    SettingsPanel(QWidget* window, const PanelContext* context);
    ~SettingsPanel() override;

    QGroupBox* group() const { return m_group; }

    void getSysInfoBtnClickAct();
    void manuCfgBtnClickAct();
    void restartBtnClickAct();
    void sysCfgBtnClickAct();
    void recordBtnClickAct();
    void rebootBtnClickAct();
    void devCfgAct();
    void qrcodeBtnClickAct();
    void getModeBtnClickAct();

private:
    QWidget* window() const;

    const PanelContext* m_context;
    QGroupBox* m_group = nullptr;
};

} // namespace app
