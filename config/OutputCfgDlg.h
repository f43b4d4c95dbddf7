/*
 * Declares a dialog that borrows its client and hint view from the caller.
 */
#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QTextEdit;

// Parameter-setting dialog: the output configuration document.
class OutputCfgDlg : public QDialog
{
    Q_OBJECT
public:
    OutputCfgDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

private:
    CmdClient* m_client = nullptr;
    // Becomes null once the text edit is destroyed.
    QPointer<QTextEdit> m_hint;
};
