#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QPushButton;
class QTextEdit;

// Starts a remote enrollment on the terminal and later fetches what it
// enrolled: five image pairs and the feature block, saved in the folder
// remote beside the program.
class RemoteEnrollDlg : public QDialog
{
    Q_OBJECT
public:
    RemoteEnrollDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

private slots:
    void startBtnClickAct();
    void readBtnClickAct();

private:
    QPushButton* startBtn = nullptr;
    QPushButton* readBtn = nullptr;
    CmdClient* m_client = nullptr;
    QPointer<QTextEdit> m_hint;
    int enrollUserId = 0;
};
