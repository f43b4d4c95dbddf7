#pragma once

// What the two configuration dialogs do alike with their document: fetch it
// into a buffer of the documents' size, save it to a file beside the program
// exactly as received, and send a chosen file unchanged. The dialogs pass
// their own (translated) lines.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class CmdClient;
class QTextEdit;
class QWidget;

namespace dialogs::cfgtransfer {

using Getter = bool (CmdClient::*)(char*, quint32*, int);
using Setter = bool (CmdClient::*)(const char*, quint32);

// Reads a document into `doc`; false when the command failed (it has reported).
bool fetch(CmdClient* client, Getter get, QByteArray* doc);

struct ExportLines
{
    QString loaded; // "%1": byte count
    QString saved; // "%1": full path
    QString cannotSave; // "%1": full path
};
// Fetches the document and writes it to the application directory + `fileName`.
void exportDoc(
    CmdClient* client, QTextEdit* hint, Getter get, const char* fileName, const ExportLines& lines);

struct ImportLines
{
    QString cannotOpen; // "%1": the path
    QString issued;
};
// Asks for a *.cfg file and sends its bytes unchanged; a file larger than one
// frame's payload is refused with a line and nothing is sent.
void importDoc(
    QWidget* parent, CmdClient* client, QTextEdit* hint, Setter set, const ImportLines& lines);

} // namespace dialogs::cfgtransfer
