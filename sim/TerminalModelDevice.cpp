// The simulated terminal's images and distance sensor, and its configuration
// and system commands: documents, clock, message address, sensor correction,
// serial number, reboot.

#include "sim/TerminalModel.h"

#include "documents/JsonDoc.h"
#include "sim/ImageBank.h"
#include "sim/ReplyParts.h"

#include <QDateTime>
#include <QString>

#include <json/value.h>

#include <algorithm>

using namespace wire;

namespace sim {

namespace {

constexpr int kTofBiasLimit = 500;

} // namespace

// ---- images and sensor --------------------------------------------------

QByteArray TerminalModel::image(Op op)
{
    const ImageBank& bank = ImageBank::shared();
    m_frame = (m_frame + 1) % ImageBank::kFrames;
    switch (op) {
    case Op::GetRgbImg:
        return bank.rgbReply(m_frame);
    case Op::GetIrImg:
        return bank.irReply(m_frame);
    default:
        return bank.mixReply(m_frame);
    }
}

QByteArray TerminalModel::tofDistance()
{
    m_frame = (m_frame + 1) % ImageBank::kFrames;
    const int d = ImageBank::shared().distance(m_frame) + m_tofBias;
    return frameOf(u16(quint16(std::clamp(d, 0, 0xFFFF))));
}

// ---- configuration and system -------------------------------------------

QByteArray TerminalModel::sysInfo() const
{
    Json::Value root(Json::objectValue);
    root["dev_name"] = "RN540 simulator";
    root["dev_serial"] = jsonText(m_serial);
    root["fw_version"] = "1.0.0-sim";
    root["vein_alg_version"] = "2.3.1-sim";
    root["print_alg_version"] = "1.8.0-sim";
    root["qrcode_alg_version"] = "1.2.0-sim";
    root["max_user_num"] = m_options.maxUsers;
    root["max_record_num"] = Json::UInt64(m_options.maxRecords);
    const quint64 mac = hash(0x3ac);
    if (!m_options.macGiven)
        root["mac_address"] = QString::asprintf("02:%02X:%02X:%02X:%02X:%02X", int(mac & 0xFF),
            int((mac >> 8) & 0xFF), int((mac >> 16) & 0xFF), int((mac >> 24) & 0xFF),
            int((mac >> 32) & 0xFF))
                                  .toStdString();
    else if (!m_options.mac.isEmpty())
        root["mac_address"] = m_options.mac.toStdString();
    return documents::jsondoc::write(root);
}

QByteArray TerminalModel::setDocument(QByteArray* doc, const quint8* data, int size)
{
    // Keep only what a later read can return whole, and only a document the
    // terminal could work with; it is stored byte for byte as sent.
    Json::Value root;
    if (size <= 0 || size > kMaxDocument
        || !documents::jsondoc::parse(reinterpret_cast<const char*>(data), size, &root)
        || !root.isObject())
        return bad();
    *doc = QByteArray(reinterpret_cast<const char*>(data), size);
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::rtc() const
{
    const QDateTime now = QDateTime::currentDateTime().addSecs(m_clockOffsetSecs);
    const QDate d = now.date();
    const QTime t = now.time();
    QByteArray value(kClockBytes, Qt::Uninitialized);
    value[0] = char(std::clamp(d.year() - 1970, 0, 255));
    value[1] = char(d.month());
    value[2] = char(d.day());
    value[3] = char(t.hour());
    value[4] = char(t.minute());
    value[5] = char(t.second());
    return frameOf(value);
}

QByteArray TerminalModel::setRtc(const quint8* c)
{
    const QDate d(1970 + c[0], c[1], c[2]);
    if (!d.isValid() || !QTime::isValid(c[3], c[4], c[5]))
        return bad();
    const QDateTime target(d, QTime(c[3], c[4], c[5]));
    m_clockOffsetSecs = QDateTime::currentDateTime().secsTo(target);
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::setDebugAddr(const quint8* f)
{
    const quint32 ip = getU32(f + DebugAddrFrame::kIpv4);
    const quint16 port = getU16(f + DebugAddrFrame::kPort);
    if (ip == 0 || port == 0)
        return bad();
    m_pushIp = ip;
    m_pushPort = port;
    ++m_pushGeneration;
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::calibTof(quint16 raw)
{
    const int bias = int(raw) - kTofBiasOffset;
    if (bias < -kTofBiasLimit || bias > kTofBiasLimit)
        return bad();
    m_tofBias = bias;
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::setSerial(const quint8* f)
{
    const QByteArray serial = textField(f + SerialFrame::kSerial, kSerialBytes);
    if (serial.isEmpty())
        return bad();
    m_serial = serial;
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::reboot()
{
    // What a restart loses: the work mode, a running enrollment and the
    // message address (unless ModelOptions::keepPushAddress). Users, records, codes and documents
    // are kept.
    ++m_reboots;
    push("reboot");
    m_enroll = Enrollment();
    m_mode = ModeEmpty;
    m_recogElapsedMs = 0;
    if (!m_options.keepPushAddress) {
        m_pushIp = 0;
        m_pushPort = 0;
    }
    ++m_pushGeneration; // the message connection is opened again, or closed
    return statusFrame(StatusOk);
}

} // namespace sim
