/*
 * Declares a dialog that takes a plain client pointer and a text-edit pointer that nulls itself
 * when the widget is destroyed.
 */
#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QTextEdit;

// QR-code dialog.
class QRCodeDialog : public QDialog
{
    Q_OBJECT
public:
    QRCodeDialog(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

private:
    CmdClient* m_client = nullptr;
    QPointer<QTextEdit> m_hint;
};
