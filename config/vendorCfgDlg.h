#pragma once

#include <QDialog>
#include <QPointer>

class CmdClient;
class QTextEdit;

// Device-information dialog: vendor configuration, clock, distance-sensor correction.
class vendorCfgDlg : public QDialog
{
    Q_OBJECT
public:
    vendorCfgDlg(CmdClient* client, QTextEdit* hint, QWidget* parent = nullptr);

private:
    CmdClient* m_client = nullptr;
    QPointer<QTextEdit> m_hint;
};
