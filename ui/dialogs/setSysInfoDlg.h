#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QLineEdit;
class QPushButton;
class QTextEdit;

// Factory system-settings dialog: the serial number, typed or generated, and
// the choice of a firmware (OTA) file.
class setSysInfoDlg : public QDialog
{
    Q_OBJECT
public:
    setSysInfoDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

public slots:
    void setSerialBtnClickAct();
    void randomSerialBtnClickAct();
    void selectOtaFileBtnClickAct();
    void otaBtnClickAct();

private:
    QPointer<QTextEdit> m_hint;
    CmdClient* m_client = nullptr;
    QLineEdit* serialEdit = nullptr;
    QPushButton* setSerialBtn = nullptr;
    QPushButton* randomSerialBtn = nullptr;
    QLineEdit* otaFileEdit = nullptr;
    QPushButton* selectOtaFileBtn = nullptr;
    QPushButton* otaBtn = nullptr;
};
