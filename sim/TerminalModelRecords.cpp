// The simulated terminal's access records (drawn from the seed, then this
// run's recognitions), its QR codes and its remote enrollment's images and
// features.

#include "sim/TerminalModel.h"

#include "documents/JsonDoc.h"
#include "sim/ImageBank.h"
#include "sim/ReplyParts.h"

#include <QDate>
#include <QString>

#include <json/value.h>

#include <algorithm>
#include <cstring>

using namespace wire;

namespace sim {

namespace {

// The bytes are century, year of the century, month, day, hour, minute and second: 20, 24, 2, 30
// reads as 30 February 2024 and is refused.
bool validTime(const quint8* t)
{
    const QDate d(t[0] * 100 + t[1], t[2], t[3]);
    return d.isValid() && QTime::isValid(t[4], t[5], t[6]);
}

// Reads seven bytes without looking at the size, so the caller must pass a whole time field; addQr
// stores only fields that have passed validTime.
QByteArray timeText(const QByteArray& t)
{
    const auto* b = reinterpret_cast<const quint8*>(t.constData());
    return QString::asprintf(
        "%04d-%02d-%02d %02d:%02d:%02d", b[0] * 100 + b[1], b[2], b[3], b[4], b[5], b[6])
        .toUtf8();
}

// A key of a full 32-byte field compares like strncmp over the field: a
// prefix of a longer text matches.
bool keyMatches(const QByteArray& key, const QByteArray& value)
{
    // A key shorter than the field must equal the whole text, so a short prefix matches nothing.
    return key.size() == kQrKeyField ? value.left(kQrKeyField) == key : value == key;
}

} // namespace

// ---- access records -----------------------------------------------------

bool TerminalModel::monthHoldsRecords(int key) const
{
    // Covers only the seeded records, both end months included. This run's recognitions are
    // counted apart, so a deleted last month can still hold live ones.
    return key >= m_firstMonth && key <= m_lastMonth && !m_deletedMonths.contains(key);
}

int TerminalModel::recordCount(int year, int month) const
{
    // Without this check a month outside 1 to 12 could give the key of a neighbouring year's
    // month.
    if (month < 1 || month > 12)
        return 0;
    const int key = monthKey(year, month);
    const int live = key == m_lastMonth ? m_liveRecords.size() : 0;
    return (monthHoldsRecords(key) ? std::max(0, m_options.recordsPerMonth) : 0) + live;
}

QByteArray TerminalModel::record(int year, int month, int index) const
{
    QByteArray rec(kRecordSize, '\0');
    writeRecord(reinterpret_cast<quint8*>(rec.data()), year, month, index);
    return rec;
}

// Rebuilds the record from the hash of month and index at each call, so repeated reads agree
// without seeded records being stored. It doesn't check the index against the end: callers stay
// below recordCount.
void TerminalModel::writeRecord(quint8* out, int year, int month, int index) const
{
    const int key = monthKey(year, month);
    // Must match the count in recordCount, because live records are numbered after the seeded
    // ones. With 100 seeded and 3 live, indexes 100 to 102 are live 0 to 2; once the month is
    // deleted, live ones start at index 0.
    const int own = monthHoldsRecords(key) ? std::max(0, m_options.recordsPerMonth) : 0;
    if (key == m_lastMonth && index >= own && index - own < m_liveRecords.size()) {
        std::memcpy(out, m_liveRecords[index - own].constData(), kRecordSize);
        return;
    }
    const quint64 r = hash(quint64(key), quint64(index), 0x4ec);
    // Records are spread over the month (up to today in the current month)
    // in the order of their index.
    const int days
        = key == m_lastMonth ? m_options.today.day() : QDate(year, month, 1).daysInMonth();
    const qint64 span = qint64(days) * 86400;
    // The lower bounds of 1 here and on the step keep the division and the remainder below from
    // dividing by zero.
    const int count = std::max(1, m_options.recordsPerMonth);
    const qint64 step = std::max<qint64>(1, span / count);
    // Each index owns a slot and the hash picks a second within it, so times never run backwards.
    // With 30 days and 100 records the step is 25920; index 3 starts at 77760, and an offset of
    // 10000 gives 87760, which is day 2 at 00:22:40.
    const qint64 at = std::min(span - 1, qint64(index) * span / count + qint64(r % quint64(step)));
    AccessRecord rec;
    rec.card = (r >> 20) % 4 == 0;
    rec.id = quint32(1 + (r >> 24) % quint64(std::max(1, m_options.users)));
    // A user who is not (or no longer) on the terminal keeps the name and card
    // that makeUser gives; only those are needed, not a whole feature block.
    const SimUser* u = user(rec.id);
    // The name is only borrowed from the user, so it must be written out before the user list can
    // change. Ids start at 1, hence the shift into the name table.
    rec.name = u ? u->name.constData() : kNames[(rec.id - 1) % kNameCount];
    rec.cardNumber = u ? u->card : userCard(rec.id);
    rec.month = month;
    rec.day = int(at / 86400) + 1;
    rec.hour = int(at / 3600 % 24);
    rec.minute = int(at / 60 % 60);
    rec.second = int(at % 60);
    writeAccessRecord(out, rec);
}

QByteArray TerminalModel::recordFiles() const
{
    Json::Value files(Json::arrayValue);
    // A key counts months from year 0: 24290 is 2024 * 12 + 2 and is listed as record_2024_03.dat.
    // Asking recordCount leaves out deleted months but brings the last one back as soon as it has
    // a live record.
    for (int key = m_firstMonth; key <= m_lastMonth; ++key) {
        if (recordCount(key / 12, key % 12 + 1) > 0)
            files.append(
                QString::asprintf("record_%04d_%02d.dat", key / 12, key % 12 + 1).toStdString());
    }
    Json::Value root(Json::objectValue);
    root["record_files"] = files;
    return documents::jsondoc::write(root);
}

QByteArray TerminalModel::delRecord(int year, int month)
{
    if (month < 1 || month > 12)
        return bad();
    // The last month draws on two sources, so marking it deleted isn't enough and its live records
    // are cleared too. A month that holds nothing is also answered with OK.
    m_deletedMonths.insert(monthKey(year, month));
    if (monthKey(year, month) == m_lastMonth)
        m_liveRecords.clear();
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::clearRecord()
{
    for (int key = m_firstMonth; key <= m_lastMonth; ++key)
        m_deletedMonths.insert(key);
    m_liveRecords.clear();
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::readRecord(int year, int month, quint32 start) const
{
    if (month < 1 || month > 12)
        return bad();
    const quint32 total = quint32(recordCount(year, month));
    // The comparison comes first because the unsigned subtraction would wrap for a start past the
    // end. Such a start gives an empty page with count 0, not an error, while start 100 of 103
    // leaves at most 3 records.
    const int n = start >= total ? 0 : int(std::min<quint32>(kRecordPageMax, total - start));
    QByteArray page(kRecordPageHead + n * kRecordSize, '\0');
    auto* p = reinterpret_cast<quint8*>(page.data());
    putU16(p, quint16(n));
    for (int i = 0; i < n; ++i)
        writeRecord(p + kRecordPageHead + i * kRecordSize, year, month, int(start) + i);
    return dataFrame(page);
}

// ---- QR codes -----------------------------------------------------------

QByteArray TerminalModel::addQr(const quint8* f)
{
    SimQrCode q;
    const quint8* from = f + QrCodeFrame::kValidFrom;
    const quint8* until = f + QrCodeFrame::kValidUntil;
    q.note = textField(f + QrCodeFrame::kNote, kQrNoteField);
    q.validFrom = QByteArray(reinterpret_cast<const char*>(from), kQrTimeField);
    q.validUntil = QByteArray(reinterpret_cast<const char*>(until), kQrTimeField);
    q.data = textField(f + QrCodeFrame::kData, kQrDataField);
    // The time fields compare byte by byte: century first, second last.
    if (q.note.isEmpty() || q.data.isEmpty() || !validTime(from) || !validTime(until)
        || q.validFrom >= q.validUntil)
        return bad();
    // Only the data must be unique; notes may repeat. This runs before the capacity check, so a
    // repeated code is reported as a duplicate even when the list is full.
    for (const SimQrCode& other : qAsConst(m_qr)) {
        if (other.data == q.data)
            return statusFrame(StatusQrDuplicate);
    }
    if (m_qr.size() >= m_options.maxQrCodes)
        return statusFrame(StatusQrFull);
    m_qr.append(q);
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::delQr(quint8 kind, const quint8* keyField)
{
    const QByteArray key = textField(keyField, kQrKeyField);
    if ((kind != kQrKeyNote && kind != kQrKeyData) || key.isEmpty())
        return bad();
    // Removes only the first match, in the order of adding. Codes that share a note need one call
    // each.
    for (int i = 0; i < m_qr.size(); ++i) {
        if (keyMatches(key, kind == kQrKeyNote ? m_qr[i].note : m_qr[i].data)) {
            m_qr.remove(i);
            return statusFrame(StatusOk);
        }
    }
    return statusFrame(StatusQrMissing);
}

QByteArray TerminalModel::qrList() const
{
    Json::Value list(Json::arrayValue);
    for (const SimQrCode& q : m_qr) {
        Json::Value item(Json::objectValue);
        item["name"] = jsonText(q.note);
        item["st"] = timeText(q.validFrom).toStdString();
        item["et"] = timeText(q.validUntil).toStdString();
        item["QR"] = jsonText(q.data);
        list.append(item);
    }
    Json::Value root(Json::objectValue);
    root["qrcode data"] = list;
    return compact(root);
}

// ---- remote enrollment --------------------------------------------------

QByteArray TerminalModel::remoteImage(quint32 id, quint8 number) const
{
    if (number >= kRemoteImages)
        return bad();
    // Tested before the features, so a caller asking during its own running enrollment is told to
    // wait rather than that the id is bad.
    if (m_enroll.active && m_enroll.remote && m_enroll.id == id)
        return statusFrame(StatusBusy);
    // The id only decides whether there is an answer; the picture itself depends on the number
    // alone.
    if (!m_remoteFeatures.count(id))
        return bad();
    return ImageBank::shared().remotePairReply(number);
}

QByteArray TerminalModel::remoteFeature(quint32 id) const
{
    if (m_enroll.active && m_enroll.remote && m_enroll.id == id)
        return statusFrame(StatusBusy);
    const auto it = m_remoteFeatures.find(id);
    if (it == m_remoteFeatures.end())
        return bad();
    return dataFrame(it->second);
}

} // namespace sim
