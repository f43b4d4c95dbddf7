#include "sim/TerminalModel.h"

#include "documents/JsonDoc.h"
#include "sim/ImageBank.h"

#include <QDateTime>
#include <QString>

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace wire;

namespace {

constexpr int kEnrollSteps = 3;
constexpr int kMaxQueuedMessages = 200;
constexpr int kTofBiasLimit = 500;
constexpr int kMaxLiveRecords = 10000;

const char* const kNames[] = { "Ann Lee", "Ben Okafor", "陈伟", "Dora Silva", "Emil Novak", "李娜",
    "Farah Haddad", "Goran Petrov", "王芳", "Hana Sato", "Ivan Horvat", "Julia Costa" };
const char* const kDepartments[]
    = { "R&D", "Sales", "Facilities", "Finance", "Security", "研发部" };
constexpr int kNameCount = int(sizeof(kNames) / sizeof(kNames[0]));
constexpr int kDepartmentCount = int(sizeof(kDepartments) / sizeof(kDepartments[0]));

QByteArray frameOf(const QByteArray& payload)
{
    QByteArray f(kHeaderSize, Qt::Uninitialized);
    writeHeader(reinterpret_cast<quint8*>(f.data()), quint32(kHeaderSize + payload.size()));
    return f + payload;
}

QByteArray dataFrame(const QByteArray& data)
{
    return frameOf(QByteArray(1, char(StatusOk)) + data);
}

QByteArray bad()
{
    return TerminalModel::statusFrame(StatusWrongParameter);
}

QByteArray u16(quint16 v)
{
    QByteArray b(2, Qt::Uninitialized);
    putU16(reinterpret_cast<quint8*>(b.data()), v);
    return b;
}

QByteArray u32(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    putU32(reinterpret_cast<quint8*>(b.data()), v);
    return b;
}

// Documents that can grow large travel without indentation.
QByteArray compact(const Json::Value& root)
{
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    builder["indentation"] = "";
    const std::string text = Json::writeString(builder, root);
    return QByteArray(text.data(), int(text.size()));
}

// Bytes from the wire as a JSON string: invalid UTF-8 becomes U+FFFD rather
// than a document that its reader cannot decode.
Json::Value jsonText(const QByteArray& bytes)
{
    return Json::Value(QString::fromUtf8(bytes).toUtf8().toStdString());
}

bool validTime(const quint8* t)
{
    const QDate d(t[0] * 100 + t[1], t[2], t[3]);
    return d.isValid() && QTime::isValid(t[4], t[5], t[6]);
}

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
    return key.size() == kQrKeyField ? value.left(kQrKeyField) == key : value == key;
}

// What an access record tells: who passed, when (within its month's file),
// and how.
struct AccessRecord
{
    quint32 id = 0;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    const char* name = "";
    bool card = false; // by card, else by palm vein and palmprint
    quint32 cardNumber = 0;
};

// Lays out one access record: the kind byte, then the user ID, the time as
// "MM-dd hh:mm:ss", the name and how the user passed, each in its zero-padded
// field. Formatted in place by hand: a page holds thousands of records.
void writeAccessRecord(quint8* out, const AccessRecord& r)
{
    auto number = [](char* p, quint32 v) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n)
            *p++ = digits[--n];
        *p = 0;
        return p;
    };
    auto two = [](char* p, int v) {
        p[0] = char('0' + v / 10 % 10);
        p[1] = char('0' + v % 10);
        return p + 2;
    };
    char text[4][40];
    number(text[0], r.id);
    char* t = two(text[1], r.month);
    *t++ = '-';
    t = two(t, r.day);
    *t++ = ' ';
    t = two(t, r.hour);
    *t++ = ':';
    t = two(t, r.minute);
    *t++ = ':';
    t = two(t, r.second);
    *t = 0;
    std::strncpy(text[2], r.name, sizeof text[2] - 1);
    text[2][sizeof text[2] - 1] = 0;
    if (r.card)
        number(std::strcpy(text[3], "card ") + 5, r.cardNumber);
    else
        std::strcpy(text[3], "palm vein + palmprint");
    std::memset(out, 0, kRecordSize);
    out[kRecordKindOffset] = r.card ? kRecordKindCard : kRecordKindPalm;
    const int offsets[4]
        = { kRecordText1Offset, kRecordText2Offset, kRecordText3Offset, kRecordText4Offset };
    const int widths[4]
        = { kRecordText1Width, kRecordText2Width, kRecordText3Width, kRecordText4Width };
    for (int i = 0; i < 4; ++i) {
        const size_t n = std::min(std::strlen(text[i]), size_t(widths[i]));
        std::memcpy(out + offsets[i], text[i], n);
    }
}

Json::Value defaultOutputCfg()
{
    Json::Value data(Json::objectValue);
    data["sys mode"] = 0;
    data["sys http version"] = 0;
    data["remote ip"] = "192.168.31.100";
    data["remote port"] = 18080;
    Json::Value recg(Json::objectValue);
    recg["palm recg mode"] = 2;
    recg["fake detect"] = 1;
    recg["max palm fail cnt"] = 5;
    recg["detect similar hand"] = 0;
    recg["use card"] = 1;
    recg["card forward type"] = 0;
    recg["use qrcode"] = 1;
    recg["qrcode server ip"] = "192.168.31.100";
    recg["qrcode server port"] = 18081;
    recg["qrcode forward type"] = 0;
    Json::Value out(Json::objectValue);
    out["record upload func"] = 0;
    out["record server ip"] = "192.168.31.100";
    out["record server port"] = 18082;
    out["record server protocal"] = 0;
    out["rs485 output res func"] = 0;
    out["rs485 output type"] = 0;
    out["relay output func"] = 1;
    out["wegen output func"] = 0;
    out["weigen type"] = 0;
    out["weigen content"] = 0;
    Json::Value root(Json::objectValue);
    root["data block"] = data;
    root["recg info block"] = recg;
    root["cfg output block"] = out;
    return root;
}

Json::Value defaultVendorCfg()
{
    Json::Value info(Json::objectValue);
    info["manufacture name"] = "Corvane";
    info["dev notes"] = "simulated terminal";
    info["dev location desc"] = "front door";
    info["sound volume"] = 16;
    info["user dev type"] = 0;
    Json::Value work(Json::objectValue);
    work["local ip"] = "127.0.0.1";
    work["local port"] = 20086;
    work["gateway ip"] = "127.0.0.1";
    work["auto reboot"] = 1;
    work["auto reboot time"] = 270;
    work["remote enroll func"] = 1;
    Json::Value root(Json::objectValue);
    root["dev info"] = info;
    root["work param"] = work;
    root["sys set"] = Json::Value();
    return root;
}

} // namespace

QByteArray TerminalModel::statusFrame(quint8 status)
{
    return frameOf(QByteArray(1, char(status)));
}

TerminalModel::TerminalModel(const ModelOptions& options)
    : m_options(options)
    , m_outputCfg(documents::jsondoc::write(defaultOutputCfg()))
    , m_vendorCfg(documents::jsondoc::write(defaultVendorCfg()))
    , m_serial(options.serial.isEmpty() ? QByteArray::number(
                   100000000000000ULL + hash(options.seed, 0x5e) % 900000000000000ULL)
                                        : options.serial)
{
    m_options.users = std::clamp(m_options.users, 0, std::max(0, m_options.maxUsers));
    for (int id = 1; id <= m_options.users; ++id)
        m_users[quint32(id)] = makeUser(quint32(id));
    if (!m_options.today.isValid())
        m_options.today = QDate::currentDate();
    m_lastMonth = monthKey(m_options.today.year(), m_options.today.month());
    m_firstMonth = m_lastMonth - std::max(0, m_options.recordMonths - 1);
}

quint64 TerminalModel::hash(quint64 a, quint64 b, quint64 c) const
{
    quint64 z = m_options.seed * 0x9e3779b97f4a7c15ULL ^ a * 0xbf58476d1ce4e5b9ULL
        ^ b * 0x94d049bb133111ebULL ^ c * 0xd6e8feb86659fd93ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

QByteArray TerminalModel::featureBlock(quint32 id, int salt) const
{
    QByteArray block(kFeatureBytes, Qt::Uninitialized);
    for (int i = 0; i < kFeatureBytes; i += 8) {
        const quint64 v = hash(id, quint64(salt) + 1, quint64(i));
        std::memcpy(block.data() + i, &v, std::min<size_t>(8, size_t(kFeatureBytes - i)));
    }
    return block;
}

quint32 TerminalModel::userCard(quint32 id) const
{
    return quint32(10000000 + hash(id, 0xca) % 90000000);
}

SimUser TerminalModel::makeUser(quint32 id) const
{
    SimUser u;
    u.id = id;
    u.card = userCard(id);
    u.name = kNames[(id - 1) % kNameCount];
    u.department = kDepartments[hash(id, 0xde) % kDepartmentCount];
    u.veinCount = 1;
    u.printCount = 1;
    u.features = featureBlock(id, 1);
    return u;
}

const SimUser* TerminalModel::user(quint32 id) const
{
    const auto it = m_users.find(id);
    return it == m_users.end() ? nullptr : &it->second;
}

QByteArray TerminalModel::handle(const QByteArray& frame)
{
    const auto* f = reinterpret_cast<const quint8*>(frame.constData());
    const int size = frame.size();
    if (size < kMinFrame || f[0] != kMagic0 || f[1] != kMagic1
        || lengthField(frame.constData(), size) + kHeaderSize != size)
        return bad();
    const CommandSpec* spec = specByCode(f[kHeaderSize]);
    if (!spec)
        return bad();
    // The mode code carries three operations of different lengths; the others have one.
    if (spec->frameLength && spec->code != wire::spec(Op::SetMode).code
        && size != spec->frameLength)
        return bad();
    return dispatch(*spec, f, size);
}

QByteArray TerminalModel::dispatch(const CommandSpec& cmd, const quint8* f, int size)
{
    switch (cmd.op) {
    case Op::AddUser:
        return addUser(f);
    case Op::DelUser:
        return delUser(getU32(f + UserIdFrame::kId));
    case Op::ClearUserFeat:
        return clearUserFeat(getU32(f + UserIdFrame::kId));
    case Op::ClearUser:
        return clearUser();
    case Op::GetEmptyUID:
        return emptyUid();
    case Op::GetUserList:
        return dataFrame(userList());
    case Op::EnrollPalm:
    case Op::SetMode:
    case Op::RemoteEnroll:
        if (size == spec(Op::SetMode).frameLength)
            return setMode(f[SetModeFrame::kMode]);
        if (size == spec(Op::EnrollPalm).frameLength && f[ModeUserFrame::kMode] == ModeEnroll)
            return startEnroll(false, getU32(f + ModeUserFrame::kId));
        if (size == spec(Op::RemoteEnroll).frameLength
            && f[ModeUserFrame::kMode] == ModeRemoteEnroll)
            return startEnroll(true, getU32(f + ModeUserFrame::kId));
        return bad();
    case Op::GetMode:
        return frameOf(QByteArray(1, char(m_mode)));
    case Op::ImportFeature:
        if (size < ImportFeatureFrame::kData)
            return bad();
        return importFeature(getU32(f + ImportFeatureFrame::kId), f + ImportFeatureFrame::kData,
            size - ImportFeatureFrame::kData);
    case Op::GetTofDist:
        return tofDistance();
    case Op::GetRgbImg:
    case Op::GetIrImg:
    case Op::GetMixImg:
        return image(cmd.op);
    case Op::GetSysInfo:
        return dataFrame(sysInfo());
    case Op::GetVendorCfg:
        return dataFrame(m_vendorCfg);
    case Op::SetVendorCfg:
        return setDocument(&m_vendorCfg, f + DocumentFrame::kText, size - DocumentFrame::kText);
    case Op::GetOutputCfg:
        return dataFrame(m_outputCfg);
    case Op::SetOutputCfg:
        return setDocument(&m_outputCfg, f + DocumentFrame::kText, size - DocumentFrame::kText);
    case Op::GetRtc:
        return rtc();
    case Op::SetRtc:
        return setRtc(f + ClockFrame::kClock);
    case Op::SetDebugAddr:
        return setDebugAddr(f);
    case Op::CalibTofBias:
        return calibTof(getU16(f + TofBiasFrame::kCorrection));
    case Op::GetTofBias:
        return frameOf(u16(quint16(m_tofBias + kTofBiasOffset)));
    case Op::SetSerial:
        return setSerial(f);
    case Op::Reboot:
        return reboot();
    case Op::GetRecordFiles:
        return dataFrame(recordFiles());
    case Op::DelRecord:
        return delRecord(getU16(f + MonthFrame::kYear), f[MonthFrame::kMonth]);
    case Op::ClearRecord:
        return clearRecord();
    case Op::ReadRecord:
        return readRecord(getU16(f + ReadRecordFrame::kYear), f[ReadRecordFrame::kMonth],
            getU32(f + ReadRecordFrame::kStart));
    case Op::AddQrCode:
        return addQr(f);
    case Op::ClearQrCode:
        m_qr.clear();
        return statusFrame(StatusOk);
    case Op::DelQrByData:
    case Op::DelQrByNote:
        return delQr(f[QrKeyFrame::kKind], f + QrKeyFrame::kKey);
    case Op::GetQrList:
        return dataFrame(qrList());
    case Op::GetRemoteEnrollImg:
        return remoteImage(getU32(f + RemoteImageFrame::kId), f[RemoteImageFrame::kNumber]);
    case Op::GetRemoteEnrollFeat:
        return remoteFeature(getU32(f + UserIdFrame::kId));
    case Op::Count:
        break;
    }
    return bad();
}

// ---- users and work mode -------------------------------------------------

QByteArray TerminalModel::addUser(const quint8* f)
{
    SimUser u;
    u.id = getU32(f + AddUserFrame::kId);
    u.card = getU32(f + AddUserFrame::kCard);
    u.name = textField(f + AddUserFrame::kName, kUserTextField);
    u.department = textField(f + AddUserFrame::kDepartment, kUserTextField);
    if (u.id == 0)
        return bad();
    if (m_users.count(u.id))
        return statusFrame(StatusUserExists);
    if (userCount() >= m_options.maxUsers)
        return statusFrame(StatusStoreFull);
    m_users[u.id] = u;
    return statusFrame(StatusOk);
}

SimUser* TerminalModel::userFor(quint32 id, QByteArray* refusal)
{
    if (id == 0) {
        *refusal = bad();
        return nullptr;
    }
    if (m_enroll.active && m_enroll.id == id) {
        *refusal = statusFrame(StatusBusy);
        return nullptr;
    }
    const auto it = m_users.find(id);
    if (it == m_users.end()) {
        *refusal = statusFrame(StatusNoUser);
        return nullptr;
    }
    return &it->second;
}

QByteArray TerminalModel::delUser(quint32 id)
{
    QByteArray refusal;
    if (!userFor(id, &refusal))
        return refusal;
    m_users.erase(id);
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::clearUserFeat(quint32 id)
{
    QByteArray refusal;
    SimUser* u = userFor(id, &refusal);
    if (!u)
        return refusal;
    u->veinCount = 0;
    u->printCount = 0;
    u->features.clear();
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::clearUser()
{
    if (m_enroll.active && !m_enroll.remote)
        return statusFrame(StatusBusy);
    m_users.clear();
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::emptyUid()
{
    if (userCount() >= m_options.maxUsers)
        return statusFrame(StatusStoreFull);
    quint32 id = 1;
    for (const auto& entry : m_users) {
        if (entry.first != id)
            break;
        ++id;
    }
    return dataFrame(u32(id));
}

QByteArray TerminalModel::userList() const
{
    Json::Value list(Json::arrayValue);
    for (const auto& entry : m_users) {
        const SimUser& u = entry.second;
        Json::Value item(Json::objectValue);
        item["id"] = u.id;
        item["card_id"] = u.card;
        item["user_name"] = jsonText(u.name);
        item["department"] = jsonText(u.department);
        item["vein_cnt"] = u.veinCount;
        item["print_cnt"] = u.printCount;
        list.append(item);
    }
    Json::Value root(Json::objectValue);
    root["user_list"] = list;
    return compact(root);
}

QByteArray TerminalModel::setMode(quint8 mode)
{
    if (mode != ModeEmpty && mode != ModeLocalRecognition && mode != ModeRemoteRecognition)
        return bad();
    if (m_enroll.active) {
        push("enroll cancelled", { { "user_id", m_enroll.id } });
        m_enroll = Enrollment();
    }
    m_recogElapsedMs = 0;
    if (m_mode != mode) {
        m_mode = mode;
        pushModeChange();
    }
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::startEnroll(bool remote, quint32 id)
{
    if (id == 0)
        return bad();
    if (m_enroll.active)
        return statusFrame(StatusBusy);
    if (!remote) {
        const SimUser* u = user(id);
        if (!u)
            return statusFrame(StatusNoUser);
        if (u->veinCount >= kMaxFeaturesPerKind || u->printCount >= kMaxFeaturesPerKind)
            return statusFrame(StatusUserFeatureFull);
    }
    m_enroll = Enrollment();
    m_enroll.active = true;
    m_enroll.remote = remote;
    m_enroll.id = id;
    if (remote)
        m_remoteFeatures.erase(id);
    m_mode = remote ? ModeRemoteEnroll : ModeEnroll;
    pushModeChange();
    push(remote ? "remote enroll started" : "enroll started",
        { { "user_id", id }, { "prompt", "place your palm above the terminal" } });
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::importFeature(quint32 id, const quint8* data, int size)
{
    QByteArray refusal;
    SimUser* u = userFor(id, &refusal);
    if (!u)
        return refusal;
    if (size != kFeatureBytes)
        return bad();
    if (u->veinCount >= kMaxFeaturesPerKind || u->printCount >= kMaxFeaturesPerKind)
        return statusFrame(StatusStoreFull);
    u->features = QByteArray(reinterpret_cast<const char*>(data), size);
    ++u->veinCount;
    ++u->printCount;
    return statusFrame(StatusOk);
}

void TerminalModel::finishEnrollment()
{
    const Enrollment e = m_enroll;
    m_enroll = Enrollment();
    if (e.remote)
        m_remoteFeatures[e.id] = featureBlock(e.id, 1000);
    const auto it = m_users.find(e.id);
    if (it != m_users.end()) {
        SimUser& u = it->second;
        u.veinCount = std::min(u.veinCount + 1, kMaxFeaturesPerKind);
        u.printCount = std::min(u.printCount + 1, kMaxFeaturesPerKind);
        u.features = e.remote ? m_remoteFeatures[e.id] : featureBlock(e.id, u.veinCount);
    }
    push(e.remote ? "remote enroll finished" : "enroll finished",
        { { "user_id", e.id }, { "result", "success" } });
    m_mode = ModeEmpty;
    pushModeChange();
}

// ---- time and pushed messages -------------------------------------------

void TerminalModel::advance(int ms)
{
    if (ms <= 0)
        return;
    if (m_enroll.active) {
        m_enroll.elapsedMs += ms;
        const int stepMs = std::max(1, m_options.enrollMs / kEnrollSteps);
        while (m_enroll.active && m_enroll.elapsedMs >= (m_enroll.stage + 1) * stepMs) {
            ++m_enroll.stage;
            push("enroll progress",
                { { "user_id", m_enroll.id }, { "step", m_enroll.stage },
                    { "steps", kEnrollSteps } });
            if (m_enroll.stage >= kEnrollSteps)
                finishEnrollment();
        }
    }
    if (m_mode == ModeLocalRecognition || m_mode == ModeRemoteRecognition) {
        m_recogElapsedMs += ms;
        const int every = std::max(1, m_options.recognitionMs);
        while (m_recogElapsedMs >= every) {
            m_recogElapsedMs -= every;
            recognise();
        }
    }
}

void TerminalModel::recognise()
{
    std::vector<const SimUser*> enrolled;
    for (const auto& entry : m_users) {
        if (entry.second.veinCount + entry.second.printCount > 0)
            enrolled.push_back(&entry.second);
    }
    const quint64 r = hash(0x7ec, m_recogCount++);
    if (enrolled.empty() || r % 5 == 0) {
        push("recognition", { { "result", "unknown palm" } });
        return;
    }
    const SimUser* u = enrolled[(r >> 8) % enrolled.size()];
    push("recognition",
        { { "result", "pass" }, { "user_id", u->id }, { "user_name", jsonText(u->name) } });
    // Each pass is filed as an access record of the current month.
    if (m_liveRecords.size() < kMaxLiveRecords) {
        const QDateTime now = QDateTime::currentDateTime().addSecs(m_clockOffsetSecs);
        AccessRecord r;
        r.id = u->id;
        r.month = now.date().month();
        r.day = now.date().day();
        r.hour = now.time().hour();
        r.minute = now.time().minute();
        r.second = now.time().second();
        r.name = u->name.constData();
        QByteArray rec(kRecordSize, Qt::Uninitialized);
        writeAccessRecord(reinterpret_cast<quint8*>(rec.data()), r);
        m_liveRecords.append(rec);
    }
}

void TerminalModel::push(const char* event, Fields fields)
{
    Json::Value line(Json::objectValue);
    line["event"] = event;
    line["time"] = QDateTime::currentDateTime()
                       .addSecs(m_clockOffsetSecs)
                       .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                       .toStdString();
    for (const auto& field : fields)
        line[field.first] = field.second;
    m_messages.append(compact(line) + '\n');
    while (m_messages.size() > kMaxQueuedMessages)
        m_messages.removeFirst();
}

void TerminalModel::pushModeChange()
{
    static const char* const names[] = { "empty", "enroll", "mode 2", "local recognition",
        "remote recognition", "mode 5", "remote enroll" };
    push("mode", { { "mode", m_mode }, { "name", names[std::min<int>(m_mode, 6)] } });
}

QList<QByteArray> TerminalModel::takeMessages()
{
    QList<QByteArray> out;
    out.swap(m_messages);
    return out;
}

QByteArray TerminalModel::helloMessage() const
{
    Json::Value line(Json::objectValue);
    line["event"] = "online";
    line["serial"] = jsonText(m_serial);
    line["mode"] = m_mode;
    return compact(line) + '\n';
}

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
    root["mac_address"]
        = QString::asprintf("02:%02X:%02X:%02X:%02X:%02X", int(mac & 0xFF), int((mac >> 8) & 0xFF),
            int((mac >> 16) & 0xFF), int((mac >> 24) & 0xFF), int((mac >> 32) & 0xFF))
              .toStdString();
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
    // message address. Users, records, codes and documents are kept.
    ++m_reboots;
    push("reboot");
    m_enroll = Enrollment();
    m_mode = ModeEmpty;
    m_recogElapsedMs = 0;
    m_pushIp = 0;
    m_pushPort = 0;
    ++m_pushGeneration;
    return statusFrame(StatusOk);
}

// ---- access records -----------------------------------------------------

bool TerminalModel::monthHoldsRecords(int key) const
{
    return key >= m_firstMonth && key <= m_lastMonth && !m_deletedMonths.contains(key);
}

int TerminalModel::recordCount(int year, int month) const
{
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

void TerminalModel::writeRecord(quint8* out, int year, int month, int index) const
{
    const int key = monthKey(year, month);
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
    const int count = std::max(1, m_options.recordsPerMonth);
    const qint64 step = std::max<qint64>(1, span / count);
    const qint64 at = std::min(span - 1, qint64(index) * span / count + qint64(r % quint64(step)));
    AccessRecord rec;
    rec.card = (r >> 20) % 4 == 0;
    rec.id = quint32(1 + (r >> 24) % quint64(std::max(1, m_options.users)));
    // A user who is not (or no longer) on the terminal keeps the name and card
    // that makeUser gives; only those are needed, not a whole feature block.
    const SimUser* u = user(rec.id);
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
    if (m_enroll.active && m_enroll.remote && m_enroll.id == id)
        return statusFrame(StatusBusy);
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
