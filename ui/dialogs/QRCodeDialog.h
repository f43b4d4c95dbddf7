#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QTextEdit;

namespace Ui {
class QRCodeDialog;
}

// The terminal's list of accepted QR codes: add an entry with its validity
// period, list all entries in the hint log, remove one by note or by data,
// remove all. The slots are connected by object name.
class QRCodeDialog : public QDialog
{
    Q_OBJECT
public:
    QRCodeDialog(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);
    ~QRCodeDialog() override;

private slots:
    void on_add_btn_clicked();
    void on_readBtn_clicked();
    void on_del_by_note_btn_clicked();
    void on_del_by_data_btn_clicked();
    void on_clear_btn_clicked();

private:
    void hint(const QString& line) const;
    // Asks for a key with the removal input dialog; false when cancelled.
    bool askKey(const QString& label, QByteArray* key);

    CmdClient* m_client = nullptr;
    QPointer<QTextEdit> m_hint;
    Ui::QRCodeDialog* ui = nullptr;
};
