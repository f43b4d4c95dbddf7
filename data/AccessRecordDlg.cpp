/*
 * Keeps the caller's client and hint pointers and calls neither.
 */
#include "data/AccessRecordDlg.h"

#include "link/CmdClient.h"

#include <QTextEdit>

AccessRecordDlg::AccessRecordDlg(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
{
}
