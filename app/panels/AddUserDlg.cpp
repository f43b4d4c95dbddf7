#include "app/panels/AddUserDlg.h"

#include "link/CmdClient.h"

#include <QTextEdit>

AddUserDlg::AddUserDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
}
