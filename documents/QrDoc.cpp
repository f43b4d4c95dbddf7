/*
 * Checks and packs a QR entry for sending, and reads a list of such entries from JSON. Building
 * stops at the first failed check, in the order note, data, period, and encodes the times only
 * after all of them pass.
 */
#include "documents/QrDoc.h"

#include "documents/JsonDoc.h"

#include <QDateTime>

namespace documents::qr {

void encodeTime(const QDateTime& time, quint8* out)
{
    const QDate d = time.date();
    const QTime t = time.time();
    // Century and year of century take a byte each, so 2024 is stored as 20 and 24; the caller's
    // buffer needs seven bytes.
    out[0] = quint8(d.year() / 100);
    out[1] = quint8(d.year() % 100);
    out[2] = quint8(d.month());
    out[3] = quint8(d.day());
    out[4] = quint8(t.hour());
    out[5] = quint8(t.minute());
    out[6] = quint8(t.second());
}

Built buildEntry(
    const QString& note, const QString& data, const QDateTime& start, const QDateTime& end)
{
    Built b;
    // Trimming serves this test only; the note is stored with its outer spaces.
    if (note.trimmed().isEmpty()) {
        b.check = Check::EmptyNote;
        return b;
    }
    b.entry.note = note.toUtf8();
    // The limit counts UTF-8 bytes, so a note with accented letters reaches it with fewer
    // characters.
    if (b.entry.note.size() > kNoteMaxBytes) {
        b.check = Check::NoteTooLong;
        return b;
    }
    if (data.trimmed().isEmpty()) {
        b.check = Check::EmptyData;
        return b;
    }
    b.entry.data = data.toUtf8();
    if (b.entry.data.size() > kDataMaxBytes) {
        b.check = Check::DataTooLong;
        return b;
    }
    // Equal times are refused too.
    if (!(start < end)) {
        b.check = Check::BadPeriod;
        return b;
    }
    encodeTime(start, b.entry.validFrom);
    encodeTime(end, b.entry.validUntil);
    return b;
}

QrList readQrList(const char* data, qsizetype size)
{
    QrList list;
    Json::Value root;
    const Json::Value* items = documents::listdoc::open(data, size, "qrcode data", &root, &list);
    if (!items)
        return list;
    list.entries.reserve(int(items->size()));
    for (const Json::Value& v : *items) {
        QrList::Entry e;
        // Evaluation stops at the first member that is missing or not a string, so the later ones
        // are not read.
        e.ok = documents::jsondoc::text(v, "QR", &e.qr) == documents::jsondoc::Got::Ok
            && documents::jsondoc::text(v, "et", &e.et) == documents::jsondoc::Got::Ok
            && documents::jsondoc::text(v, "st", &e.st) == documents::jsondoc::Got::Ok
            && documents::jsondoc::text(v, "name", &e.name) == documents::jsondoc::Got::Ok;
        // Appended even when not ok, which keeps entry positions equal to those in the JSON array.
        list.entries.append(e);
    }
    return list;
}

} // namespace documents::qr
