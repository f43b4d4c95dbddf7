/*
 * Declares a dialog working with a borrowed client and hint view.
 */
#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QTextEdit;

// Access-record dialog.
class AccessRecordDlg : public QDialog
{
    Q_OBJECT
public:
    AccessRecordDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

private:
    CmdClient* m_client = nullptr;
    // Becomes null when the text edit is destroyed.
    QPointer<QTextEdit> m_hint;
};
