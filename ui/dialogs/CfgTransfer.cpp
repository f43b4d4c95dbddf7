/*
 * Carries a configuration document between the client, a file and the caller as plain bytes,
 * without parsing it. Member pointers choose the get or set command, so one body serves different
 * documents. Export builds on fetch(); import reads and checks the file before the setter is
 * called.
 */
#include "ui/dialogs/CfgTransfer.h"

#include "files/LocalFile.h"
#include "files/OutputDir.h"
#include "link/CmdClient.h"
#include "ui/hintlog/HintLog.h"
#include "wire/Wire.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QWidget>

namespace dialogs::cfgtransfer {

// `doc` is written only on success. The truncate cuts the buffer from full capacity to the
// received length; otherwise an export would save the zero padding too.
bool fetch(CmdClient* client, Getter get, QByteArray* doc)
{
    QByteArray buffer(wire::kDocCapacity, '\0');
    quint32 length = 0;
    if (!(client->*get)(buffer.data(), &length, wire::kDocCapacity))
        return false;
    buffer.truncate(int(length));
    *doc = buffer;
    return true;
}

void exportDoc(
    CmdClient* client, QTextEdit* hint, Getter get, const char* fileName, const ExportLines& lines)
{
    QByteArray doc;
    if (!fetch(client, get, &doc))
        return;
    hintlog::append(hint, lines.loaded.arg(doc.size()));
    // Joined without a separator, so `fileName` has to begin with a slash.
    const QString path = files::outputdir::path() + QLatin1String(fileName);
    // Beside the file and renamed over it when whole: an export that fails
    // keeps the earlier one.
    if (files::localfile::write(path, doc))
        hintlog::append(hint, lines.saved.arg(path));
    else
        hintlog::append(hint, lines.cannotSave.arg(path));
}

void importDoc(
    QWidget* parent, CmdClient* client, QTextEdit* hint, Setter set, const ImportLines& lines)
{
    const QString path = QFileDialog::getOpenFileName(parent,
        QCoreApplication::translate("CfgTransfer", "select fw"), files::outputdir::path(),
        QStringLiteral("*.cfg"));
    // A cancelled file dialog returns an empty path and ends the import without a line.
    if (path.trimmed().isEmpty())
        return;
    QByteArray doc;
    switch (files::localfile::read(path, wire::kMaxPayload, &doc)) {
    case files::localfile::Read::Ok:
        break;
    case files::localfile::Read::Failed:
        hintlog::append(hint, lines.cannotOpen.arg(path));
        return;
    case files::localfile::Read::NotRegular:
        hintlog::append(hint, files::localfile::notRegularLine(path));
        return;
    }
    // A document of exactly kMaxPayload bytes still passes; one byte more is refused.
    if (doc.size() > wire::kMaxPayload) {
        hintlog::append(hint,
            QCoreApplication::translate("CfgTransfer",
                "The file %1 is larger than the %2 bytes that one request carries; nothing was "
                "sent.")
                .arg(path)
                .arg(wire::kMaxPayload));
        return;
    }
    if ((client->*set)(doc.constData(), quint32(doc.size())))
        hintlog::append(hint, lines.issued);
}

} // namespace dialogs::cfgtransfer
