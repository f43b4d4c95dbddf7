/*
 * Stores the caller's client and hint pointers without using either yet.
 */
#include "config/OutputCfgDlg.h"

#include "link/CmdClient.h"

#include <QTextEdit>

OutputCfgDlg::OutputCfgDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
}
