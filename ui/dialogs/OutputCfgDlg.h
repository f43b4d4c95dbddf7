#pragma once

#include "ui/dialogs/CfgFields.h"

#include <QDialog>
#include <QPointer>

class CmdClient;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;

// Parameter-setting dialog: the output configuration document in five groups
// of widgets, and its Load, Set, Export and Import.
class OutputCfgDlg : public QDialog
{
    Q_OBJECT
public:
    OutputCfgDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

public slots:
    void showDataDesc(int index);
    void getBtnClickAct();
    void setBtnClickAct();
    void exportBtnClickAct();
    void importBtnClickAct();

private:
    QGroupBox* buildSystemGroup();
    QGroupBox* buildPalmGroup();
    QGroupBox* buildCardGroup();
    QGroupBox* buildQrGroup();
    QGroupBox* buildExportGroup();
    QLayout* buildButtonRow();
    // A combo box of `items` at the fixed field size, registered as `member`.
    QComboBox* combo(const char* member, const QStringList& items, int width = 140);
    QSpinBox* spin(const char* member, int min, int max, int value, int width = 140);
    QLineEdit* line(const char* member, int width = 140);

    QGroupBox* systemGroup = nullptr;
    QGroupBox* exportGroup = nullptr;
    QGroupBox* palmGroup = nullptr;
    QGroupBox* cardGroup = nullptr;
    QGroupBox* qrGroup = nullptr;

    QComboBox* sysModeCombo = nullptr;
    QTextEdit* modeDescText = nullptr;

    QPushButton* getBtn = nullptr;
    QPushButton* setBtn = nullptr;
    QPushButton* exportBtn = nullptr;
    QPushButton* importBtn = nullptr;

    CmdClient* m_client = nullptr;
    QPointer<QTextEdit> m_hint;
    dialogs::CfgFields m_fields;
};
