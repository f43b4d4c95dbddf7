/*
 * Builds the dialog by storing the client and hint pointers; no ownership is taken.
 */
#include "data/RemoteEnrollDlg.h"

#include "link/CmdClient.h"

#include <QTextEdit>

RemoteEnrollDlg::RemoteEnrollDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
}
