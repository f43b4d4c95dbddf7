/*
 * Declares a dialog whose editors are reached in two ways: by member pointer while the groups are
 * built, and through m_fields when a document is loaded or set. The widgets are children of the
 * dialog or its groups, so Qt deletes them and the class needs no destructor of its own.
 */
#pragma once

#include "ui/dialogs/CfgFields.h"

#include <QDialog>
#include <QPointer>

class CmdClient;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QTimeEdit;

// Device-information dialog: the vendor configuration document (Load, Set,
// Export, Import), the terminal's clock and its distance-sensor correction.
class vendorCfgDlg : public QDialog
{
    Q_OBJECT
public:
    vendorCfgDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

public slots:
    void setCfgBtnClickAct();
    void getCfgBtnClickAct();
    void setRtcBtnClickAct();
    void getRtcBtnClickAct();
    void calibTofBtnClickAct();
    void getTofBiasBtnClickAct();
    void resetSysBtnClickAct();
    void exportLogBtnClickAct();
    void exportVendorJsonBtnClickAct();
    void importVendorJsonBtnClickAct();

private:
    // Each builder creates its group, stores the widgets in the members below and returns the
    // group for the layout. They are meant to run once, from the constructor; a second run would
    // register the same keys again.
    QGroupBox* buildInfoGroup();
    QGroupBox* buildBasicGroup();
    QGroupBox* buildOperationGroup();
    QPushButton* button(const QString& text, const char* name, void (vendorCfgDlg::*slot)());

    // Not deleted by the dialog and used without a null test, so it must be valid whenever a
    // button is clicked.
    CmdClient* m_client = nullptr;
    // Becomes null when the log widget is destroyed, and the hint-log writer ignores a null log.
    QPointer<QTextEdit> m_hint;
    QGroupBox* devInfoGroup = nullptr;
    QGroupBox* basicGroup = nullptr;
    QLineEdit* vendorEdit = nullptr;
    QLineEdit* remarkEdit = nullptr;
    QLineEdit* locationEdit = nullptr;
    QSpinBox* volumeSpin = nullptr;
    QComboBox* devTypeCombo = nullptr;
    QLineEdit* addrEdit = nullptr;
    QSpinBox* portSpin = nullptr;
    QLineEdit* gatewayEdit = nullptr;
    QComboBox* autoRebootCombo = nullptr;
    QTimeEdit* rebootTimeEdit = nullptr;
    QComboBox* remoteEnrollCombo = nullptr;
    QPushButton* setCfgBtn = nullptr;
    QPushButton* getCfgBtn = nullptr;
    QPushButton* setRtcBtn = nullptr;
    QPushButton* getRtcBtn = nullptr;
    QPushButton* calibTofBtn = nullptr;
    QPushButton* getTofBiasBtn = nullptr;
    QPushButton* resetSysBtn = nullptr;
    QPushButton* exportLogBtn = nullptr;
    QPushButton* exportVendorJsonBtn = nullptr;
    QPushButton* importVendorJsonBtn = nullptr;
    // Links document keys to editors. The builders fill it, Load applies values through it and Set
    // collects them.
    dialogs::CfgFields m_fields;
};
