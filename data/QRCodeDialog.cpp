/*
 * Builds a form for QR code entries and turns its buttons into client requests, with the results
 * written to the hint view. The constructor builds the widgets and connects the slots by object
 * name, so each click reaches its handler without an explicit connect. Adding checks the fields
 * through qr::buildEntry before the client is called; loading fetches a text, parses it and prints
 * a capped list. The delete and clear handlers ask the user first. A null client makes the
 * requests do nothing.
 */
#include "data/QRCodeDialog.h"

#include "doc/QrDoc.h"
#include "link/CmdClient.h"
#include "link/HintLog.h"
#include "link/Wire.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>

#include <vector>

// The dialog's form: its widgets, built and named as a designer form would be.
namespace Ui {

// Holds plain pointers to the widgets. Qt parents own them, so deleting this object destroys no
// widget.
class QRCodeDialog
{
public:
    QWidget* gridLayoutWidget_2 = nullptr;
    QGridLayout* data_layout = nullptr;
    QLabel* qr_note_lb = nullptr;
    QLineEdit* qr_note_line = nullptr;
    QLabel* qr_data_lb = nullptr;
    QLineEdit* qr_data_line = nullptr;
    QLabel* start_time_lb = nullptr;
    QDateTimeEdit* start_time_edit = nullptr;
    QLabel* end_time_lb = nullptr;
    QDateTimeEdit* end_time_edit = nullptr;
    QWidget* gridLayoutWidget = nullptr;
    QGridLayout* btn_layout = nullptr;
    QPushButton* add_btn = nullptr;
    QPushButton* readBtn = nullptr;
    QPushButton* del_by_note_btn = nullptr;
    QPushButton* del_by_data_btn = nullptr;
    QPushButton* clear_btn = nullptr;

    // The order matters: each container and its layout must exist before the helpers add to them,
    // and the names must be set before the slots are connected.
    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName("QRCodeDialog");
        dialog->setFixedSize(530, 340);

        gridLayoutWidget_2 = new QWidget(dialog);
        gridLayoutWidget_2->setObjectName("gridLayoutWidget_2");
        gridLayoutWidget_2->setGeometry(20, 20, 411, 181);
        data_layout = new QGridLayout(gridLayoutWidget_2);
        data_layout->setObjectName("data_layout");
        data_layout->setContentsMargins(0, 0, 0, 0);

        qr_note_lb = label("qr_note_lb", 0);
        qr_note_lb->setMaximumWidth(80);
        // The limit counts UTF-16 units, not bytes: 31 characters of three UTF-8 bytes each make
        // 93 bytes. The byte checks in qr::buildEntry are therefore still needed.
        qr_note_line = lineEdit("qr_note_line", 0, 31);
        qr_data_lb = label("qr_data_lb", 1);
        qr_data_line = lineEdit("qr_data_line", 1, 511);
        start_time_lb = label("start_time_lb", 2);
        // The two editors differ in their earliest date: 2000-09-14 here, 2000-01-01 for the end
        // time.
        start_time_edit = timeEdit("start_time_edit", 2, QDate(2000, 9, 14));
        end_time_lb = label("end_time_lb", 3);
        end_time_edit = timeEdit("end_time_edit", 3, QDate(2000, 1, 1));

        gridLayoutWidget = new QWidget(dialog);
        gridLayoutWidget->setObjectName("gridLayoutWidget");
        gridLayoutWidget->setGeometry(30, 220, 381, 91);
        btn_layout = new QGridLayout(gridLayoutWidget);
        btn_layout->setObjectName("btn_layout");
        btn_layout->setContentsMargins(0, 0, 0, 0);
        add_btn = button("add_btn", 0, 0);
        readBtn = button("readBtn", 0, 1);
        del_by_note_btn = button("del_by_note_btn", 0, 2);
        del_by_data_btn = button("del_by_data_btn", 1, 0);
        clear_btn = button("clear_btn", 1, 1);

        retranslateUi(dialog);
        // Matches slots such as on_add_btn_clicked to the child named "add_btn". Renaming either
        // side alone leaves the button without its handler.
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        // The leading :: picks the dialog class; inside this namespace the bare name means the
        // form, which has no tr().
        dialog->setWindowTitle(::QRCodeDialog::tr("QR Code Recognit"));
        qr_note_lb->setText(::QRCodeDialog::tr("QR Note："));
        qr_data_lb->setText(::QRCodeDialog::tr("QR Data："));
        start_time_lb->setText(::QRCodeDialog::tr("Start Time："));
        end_time_lb->setText(::QRCodeDialog::tr("Abort Time："));
        add_btn->setText(::QRCodeDialog::tr("Add QR Code"));
        readBtn->setText(::QRCodeDialog::tr("Load QR List"));
        del_by_note_btn->setText(::QRCodeDialog::tr("Rm QR by Note"));
        del_by_data_btn->setText(::QRCodeDialog::tr("Rm QR by Data"));
        clear_btn->setText(::QRCodeDialog::tr("Clear QR Code"));
    }

private:
    QLabel* label(const char* name, int row)
    {
        auto* l = new QLabel(gridLayoutWidget_2);
        l->setObjectName(name);
        l->setMinimumSize(60, 27);
        data_layout->addWidget(l, row, 0);
        return l;
    }
    QLineEdit* lineEdit(const char* name, int row, int maxLength)
    {
        auto* e = new QLineEdit(gridLayoutWidget_2);
        e->setObjectName(name);
        e->setMaxLength(maxLength);
        e->setMaximumSize(220, 25);
        data_layout->addWidget(e, row, 1);
        return e;
    }
    QDateTimeEdit* timeEdit(const char* name, int row, const QDate& earliest)
    {
        auto* e = new QDateTimeEdit(gridLayoutWidget_2);
        e->setObjectName(name);
        e->setMaximumSize(150, 25);
        // Compact and locale-independent, so that the whole time fits the field.
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Set before the value, since Qt keeps a date-time within the range in force. Both editors
        // start at 2023-08-14 00:00:00.
        e->setDateTimeRange(
            QDateTime(earliest, QTime(0, 0, 0)), QDateTime(QDate(2300, 12, 31), QTime(23, 59, 59)));
        e->setDateTime(QDateTime(QDate(2023, 8, 14), QTime(0, 0, 0)));
        data_layout->addWidget(e, row, 1);
        return e;
    }
    QPushButton* button(const char* name, int row, int column)
    {
        auto* b = new QPushButton(gridLayoutWidget);
        b->setObjectName(name);
        b->setFixedSize(100, 27);
        // Push buttons in a QDialog are auto-default, so Enter in a text field could otherwise
        // press one of them.
        b->setAutoDefault(false);
        btn_layout->addWidget(b, row, column);
        return b;
    }
};

} // namespace Ui

QRCodeDialog::QRCodeDialog(CmdClient* client, QTextEdit* hint, QWidget* parent)
    : QDialog(parent)
    , m_client(client)
    , m_hint(hint)
    , ui(new Ui::QRCodeDialog)
{
    ui->setupUi(this);
}

QRCodeDialog::~QRCodeDialog()
{
    // Frees the form object alone; the child widgets go later, in the base class destructor.
    delete ui;
}

void QRCodeDialog::hint(const QString& line) const
{
    hintlog::append(m_hint, line);
}

void QRCodeDialog::on_add_btn_clicked()
{
    const qr::Built b = qr::buildEntry(ui->qr_note_line->text(), ui->qr_data_line->text(),
        ui->start_time_edit->dateTime(), ui->end_time_edit->dateTime());
    // Each failed check prints its reason and returns, so nothing is sent unless the result is Ok.
    switch (b.check) {
    case qr::Check::EmptyNote:
        return hint(tr("Empty QR code remarks."));
    case qr::Check::NoteTooLong:
        return hint(tr("The QR code remarks take %1 bytes in UTF-8; at most %2 fit.")
                        .arg(b.entry.note.size())
                        .arg(qr::kNoteMaxBytes));
    case qr::Check::EmptyData:
        return hint(tr("Empty QR code data."));
    case qr::Check::DataTooLong:
        return hint(tr("The QR code data take %1 bytes in UTF-8; at most %2 fit.")
                        .arg(b.entry.data.size())
                        .arg(qr::kDataMaxBytes));
    case qr::Check::BadPeriod:
        return hint(tr("There is an error in the expiration date data."));
    case qr::Check::Ok:
        break;
    }
    // Without a client, or when the request fails, no line is added here.
    if (m_client && m_client->addQrCode(b.entry))
        hint(tr("QR code added."));
}

void QRCodeDialog::on_readBtn_clicked()
{
    if (!m_client)
        return;
    std::vector<char> buffer(wire::kQrListCapacity);
    quint32 length = 0;
    if (!m_client->getQrList(buffer.data(), &length, int(buffer.size())))
        return;
    hint(tr("data loaded：%1").arg(length));
    const qr::QrList list = qr::readQrList(buffer.data(), length);
    using R = listdoc::Result;
    if (list.result == R::NotJson) {
        hint(tr("json parsing failed."));
        return;
    }
    if (list.result == R::NotObject) {
        hint(tr("The QR list is not a JSON object; nothing to show."));
        return;
    }
    // A document without a list ends here, so no count of 0 is printed for it.
    if (!list.hasList)
        return;
    hint(tr("QR code record count：%1").arg(list.entries.size()));
    // Caps the printed lines, while the count above still gives the full number.
    const int shown = qMin(list.entries.size(), hintlog::kEntryLimit);
    QStringList lines;
    // The extra place is for the line that tells how many entries there are when some are left
    // out.
    lines.reserve(shown + 1);
    for (int i = 0; i < shown; ++i) {
        const qr::QrList::Entry& e = list.entries[i];
        // The four texts go into one arg() call, which replaces all markers in one pass, so a "%2"
        // inside a name stays as it is. A malformed entry still uses up one of the shown places,
        // and its index counts from 0.
        if (e.ok)
            lines << tr("[%1][%2 %3]: %4").arg(e.name, e.st, e.et, e.qr);
        else
            lines << tr("QR code record %1 is not an object with the texts \"name\", \"st\", "
                        "\"et\" and \"QR\"; skipped.")
                         .arg(i);
    }
    if (shown < list.entries.size())
        lines << hintlog::entriesLeftOut(list.entries.size());
    // Appended in one call rather than line by line.
    hintlog::appendLines(m_hint, lines);
}

// Returns false on cancel and leaves `key` untouched. An accepted empty text returns true with an
// empty key.
bool QRCodeDialog::askKey(const QString& label, QByteArray* key)
{
    bool ok = false;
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
    // The question comes first, and a cancel stops the chain before the client is called. `key`
    // outlives the call, which keeps the pointer from constData() valid.
    if (askKey(tr("QR remark："), &key) && m_client && m_client->delQrByNote(key.constData()))
        hint(tr("QR code deleted."));
}

void QRCodeDialog::on_del_by_data_btn_clicked()
{
    QByteArray key;
    // Same chain as for the note, but the key is matched through delQrByData.
    if (askKey(tr("QR info："), &key) && m_client && m_client->delQrByData(key.constData()))
        hint(tr("QR code deleted."));
}

void QRCodeDialog::on_clear_btn_clicked()
{
    // The question is shown untranslated.
    const auto answer = QMessageBox::warning(this, QStringLiteral("warn"),
        QStringLiteral("sure to clear QR code data?"), QMessageBox::Yes | QMessageBox::No);
    // Escape also lands here, as Qt takes the No button as the escape button when the choices are
    // Yes and No.
    if (answer == QMessageBox::No)
        return;
    if (m_client && m_client->clearQrCode())
        hint(tr("QR code data cleared."));
}
