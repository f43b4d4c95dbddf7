#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QTextEdit;

// Factory system-settings dialog: serial number and firmware file.
class setSysInfoDlg : public QDialog
{
    Q_OBJECT
public:
    setSysInfoDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

private:
    CmdClient* m_client = nullptr;
    QPointer<QTextEdit> m_hint;
};
