#pragma once

// The User Operation panel: the user, hand and work-mode selectors, the user
// and feature commands, the add-user and remote-enrollment dialogs, and Get
// Palm Height, a toggle of the preview shown here. Enroll Palm tells the
// preview panel through enrollPreviewReset() and enrollPreviewStarted().

#include "app/panels/PanelContext.h"
#include "app/panels/PreviewToggles.h"

#include <QObject>

class QComboBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QWidget;

namespace app {

class UserOpPanel : public QObject
{
    Q_OBJECT
public:
    // The group box and Get Palm Height are made as children of `window`,
    // which lays the box out; `preview` runs the palm-height reading.
    UserOpPanel(QWidget* window, const PanelContext* context, PreviewToggles* preview);
    ~UserOpPanel() override;

    QGroupBox* group() const { return m_group; }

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

signals:
    // Enroll Palm, before it sends: the palm vein preview restarts or stops.
    void enrollPreviewReset();
    // Enroll Palm, once sent: the palm vein preview runs.
    void enrollPreviewStarted();

private:
    QWidget* window() const;

    const PanelContext* m_context;
    PreviewToggles* m_preview;
    QGroupBox* m_group = nullptr;
    QPushButton* m_getTofDistBtn = nullptr;
    QSpinBox* m_userIdSpin = nullptr;
    QComboBox* m_handTypeCombo = nullptr;
    QComboBox* m_workModeCombo = nullptr;
};

} // namespace app
