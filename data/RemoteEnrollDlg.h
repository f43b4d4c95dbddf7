/*
 * Declares a dialog that keeps a plain client pointer beside a guarded text-edit pointer, which
 * becomes null once that widget is destroyed.
 */
#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QTextEdit;

// Remote-enrollment dialog.
class RemoteEnrollDlg : public QDialog
{
    Q_OBJECT
public:
    RemoteEnrollDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

private:
    CmdClient* m_client = nullptr;
    QPointer<QTextEdit> m_hint;
};
