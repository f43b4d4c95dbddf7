/*
 * Stores the caller's client and hint pointers; neither is used here.
 */
#include "config/setSysInfoDlg.h"

#include "link/CmdClient.h"

#include <QTextEdit>

setSysInfoDlg::setSysInfoDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
}
