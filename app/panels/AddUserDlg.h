#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QTextEdit;

// Add-user dialog.
class AddUserDlg : public QDialog
{
    Q_OBJECT
public:
    AddUserDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

private:
    CmdClient* m_client = nullptr;
    QPointer<QTextEdit> m_hint;
};
