/*
 * Keeps the client and hint pointers it is given, calling neither.
 */
#include "config/vendorCfgDlg.h"

#include "link/CmdClient.h"

#include <QTextEdit>

vendorCfgDlg::vendorCfgDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
}
