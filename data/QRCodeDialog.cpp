#include "data/QRCodeDialog.h"

#include "link/CmdClient.h"

#include <QTextEdit>

QRCodeDialog::QRCodeDialog(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
}
