/*
 * Adds, lists and deletes QR codes through the client, with the form's widgets coming from the
 * generated Ui class. Input for a new code is checked by buildEntry() before a command is sent,
 * and both delete slots get their key from askKey(). Listing parses the reply and shows a limited
 * number of entries.
 */
#include "ui/dialogs/QRCodeDialog.h"

#include "documents/QrDoc.h"
#include "link/CmdClient.h"
#include "ui/hintlog/HintLog.h"
#include "ui_QRCodeDialog.h"
#include "wire/Wire.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTextEdit>

#include <vector>

QRCodeDialog::QRCodeDialog(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
    , ui(new Ui::QRCodeDialog)
{
    // Also connects the on_..._clicked slots by name, so renaming a slot or its button in the form
    // breaks the link without a compile error.
    ui->setupUi(this);
}

QRCodeDialog::~QRCodeDialog()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

void QRCodeDialog::hint(const QString& line) const
{
    hintlog::append(m_hint, line);
}

void QRCodeDialog::on_add_btn_clicked()
{
    // Limits apply to UTF-8 bytes, not characters: a note of ten two-byte letters counts as 20.
    const documents::qr::Built b = documents::qr::buildEntry(ui->qr_note_line->text(),
        ui->qr_data_line->text(), ui->start_time_edit->dateTime(), ui->end_time_edit->dateTime());
    switch (b.check) {
    case documents::qr::Check::EmptyNote:
        return hint(tr("Empty QR code remarks."));
    case documents::qr::Check::NoteTooLong:
        return hint(tr("The QR code remarks take %1 bytes in UTF-8; at most %2 fit.")
                        .arg(b.entry.note.size())
                        .arg(documents::qr::kNoteMaxBytes));
    case documents::qr::Check::EmptyData:
        return hint(tr("Empty QR code data."));
    case documents::qr::Check::DataTooLong:
        return hint(tr("The QR code data take %1 bytes in UTF-8; at most %2 fit.")
                        .arg(b.entry.data.size())
                        .arg(documents::qr::kDataMaxBytes));
    case documents::qr::Check::BadPeriod:
        return hint(tr("There is an error in the expiration date data."));
    case documents::qr::Check::Ok:
        break;
    }
    if (m_client->addQrCode(b.entry))
        hint(tr("QR code added."));
}

void QRCodeDialog::on_readBtn_clicked()
{
    std::vector<char> buffer(wire::kQrListCapacity);
    quint32 length = 0;
    if (!m_client->getQrList(buffer.data(), &length, int(buffer.size())))
        return;
    hint(tr("data loaded：%1").arg(length));
    const documents::qr::QrList list = documents::qr::readQrList(buffer.data(), length);
    const QString failure = documents::listdoc::failureLine(
        list, tr("The QR list is not a JSON object; nothing to show."));
    if (!failure.isEmpty())
        return hint(failure);
    // Parsed, but without a list: only the length line above is shown.
    if (!list.hasList)
        return;
    hint(tr("QR code record count：%1").arg(list.entries.size()));
    const int shown = qMin(list.entries.size(), wire::kEntryLimit);
    QStringList lines;
    // The extra place is for the closing line about entries left out.
    lines.reserve(shown + 1);
    for (int i = 0; i < shown; ++i) {
        const documents::qr::QrList::Entry& e = list.entries[i];
        // The four texts go into one arg() call, which fills all places in a single pass; with
        // chained calls, a "%2" inside a name would be replaced by the next value.
        if (e.ok)
            lines << tr("[%1][%2 %3]: %4").arg(e.name, e.st, e.et, e.qr);
        else
            lines << tr("QR code record %1 is not an object with the texts \"name\", \"st\", "
                        "\"et\" and \"QR\"; skipped.")
                         .arg(i);
    }
    if (shown < list.entries.size())
        lines << wire::entriesLeftOut(list.entries.size());
    hintlog::appendLines(m_hint, lines);
}

bool QRCodeDialog::askKey(const QString& label, QByteArray* key)
{
    bool ok = false;
    // `ok` separates Cancel from an entered text, which the returned string alone cannot do.
    const QString text
        = QInputDialog::getText(this, tr("del QR"), label, QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return false;
    *key = text.toUtf8();
    return true;
}

void QRCodeDialog::on_del_by_note_btn_clicked()
{
    QByteArray key;
    // The order matters: after Cancel, && skips the delete command. The array lives until the call
    // returns, which keeps constData() valid.
    if (askKey(tr("QR remark："), &key) && m_client->delQrByNote(key.constData()))
        hint(tr("QR code deleted."));
}

void QRCodeDialog::on_del_by_data_btn_clicked()
{
    QByteArray key;
    if (askKey(tr("QR info："), &key) && m_client->delQrByData(key.constData()))
        hint(tr("QR code deleted."));
}

void QRCodeDialog::on_clear_btn_clicked()
{
    // The question is shown untranslated.
    const auto answer = QMessageBox::warning(this, QStringLiteral("warn"),
        QStringLiteral("sure to clear QR code data?"), QMessageBox::Yes | QMessageBox::No);
    // Escape counts as No, so only Yes goes on to clear the data.
    if (answer == QMessageBox::No)
        return;
    if (m_client->clearQrCode())
        hint(tr("QR code data cleared."));
}
