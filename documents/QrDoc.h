#pragma once

// The QR-code entry that Add QR Code sends and the QR list document, as plain
// functions, so the dialog only moves values between widgets and the hint log.

#include "documents/ListDoc.h"
#include "wire/Wire.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

class QDateTime;

namespace documents::qr {

// The fields keep room for a terminating zero.
constexpr int kNoteMaxBytes = wire::kQrNoteField - 1; // 31
constexpr int kDataMaxBytes = wire::kQrDataField - 1; // 511

// The checks of Add QR Code, in the order they are made.
enum class Check {
    Ok,
    EmptyNote,
    NoteTooLong,
    EmptyData,
    DataTooLong,
    BadPeriod, // the start is not strictly earlier than the end
};

struct Built
{
    Check check = Check::Ok;
    wire::QrEntry entry; // complete only when check is Ok
};

// Checks the form's values and builds the entry; note and data are sent
// untrimmed, as UTF-8.
Built buildEntry(
    const QString& note, const QString& data, const QDateTime& start, const QDateTime& end);

// Seven bytes: year / 100, year % 100, month, day, hour, minute, second.
void encodeTime(const QDateTime& time, quint8* out);

// The QR list document: "qrcode data", an array of entry objects.
struct QrList : documents::listdoc::Outcome
{
    struct Entry
    {
        bool ok = false; // false: not an object, or a member missing or not a string
        QString name, st, et, qr;
    };
    QVector<Entry> entries;
};
QrList readQrList(const char* data, qsizetype size);

} // namespace documents::qr
