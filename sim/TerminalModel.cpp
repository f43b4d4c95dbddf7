// The simulated terminal's state: its users and the documents it starts
// with, the dispatch of a request frame to its reply, the users and work-mode
// commands, and its own time with the messages it pushes. The device,
// configuration and system commands are in sim/TerminalModelDevice.cpp, the
// access records, QR codes and remote enrollment in
// sim/TerminalModelRecords.cpp.

#include "sim/TerminalModel.h"

#include "documents/JsonDoc.h"
#include "sim/ReplyParts.h"

#include <QDateTime>
#include <QString>

#include <json/value.h>

#include <algorithm>
#include <cstring>

using namespace wire;

namespace sim {

namespace {

// An enrollment passes through this many stages of equal length. With the default enrollMs of
// 3000, a stage lasts 1000 ms.
constexpr int kEnrollSteps = 3;
constexpr int kMaxQueuedMessages = 200;
// Beyond this count passes are still pushed as messages but no longer filed, which bounds the
// memory of a long run.
constexpr int kMaxLiveRecords = 10000;

const char* const kDepartments[]
    = { "R&D", "Sales", "Facilities", "Finance", "Security", "研发部" };
constexpr int kDepartmentCount = int(sizeof(kDepartments) / sizeof(kDepartments[0]));

// The members match by exact text, so the odd spellings of some keys are what a client receives
// and must keep.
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
    // A default Json::Value is JSON null, not an empty object.
    root["sys set"] = Json::Value();
    return root;
}

} // namespace

QByteArray TerminalModel::statusFrame(quint8 status)
{
    return frameOf(QByteArray(1, char(status)));
}

// The serial drawn here needs m_options to be initialised already, because hash() reads the seed
// from it; the declaration order in the class ensures that. The sum runs from 100000000000000 to
// 999999999999999, so a drawn serial has 15 digits.
TerminalModel::TerminalModel(const ModelOptions& options)
    : m_options(options)
    , m_outputCfg(documents::jsondoc::write(defaultOutputCfg()))
    , m_vendorCfg(documents::jsondoc::write(defaultVendorCfg()))
    , m_serial(options.serial.isEmpty() ? QByteArray::number(
                   100000000000000ULL + hash(options.seed, 0x5e) % 900000000000000ULL)
                                        : options.serial)
{
    // std::clamp needs a lower bound no greater than the upper one, hence the inner max: a
    // negative maxUsers gives zero users instead of undefined behaviour.
    m_options.users = std::clamp(m_options.users, 0, std::max(0, m_options.maxUsers));
    for (int id = 1; id <= m_options.users; ++id)
        m_users[quint32(id)] = makeUser(quint32(id));
    if (!m_options.today.isValid())
        m_options.today = QDate::currentDate();
    // Month keys are consecutive integers, so ranges across a year's end are plain subtraction.
    // For March 2024 the key is 2024 * 12 + 2 = 24290; with 37 months the first key is 24254,
    // March 2021.
    m_lastMonth = monthKey(m_options.today.year(), m_options.today.month());
    // The range is inclusive, hence the minus one. A recordMonths of zero or less acts like 1 and
    // leaves just the current month.
    m_firstMonth = m_lastMonth - std::max(0, m_options.recordMonths - 1);
    // The list document is built before the first request, so that a crowded
    // terminal answers "Get User List" at once (also when the build is slow,
    // as under a sanitizer).
    userList();
}

// A pure function of the seed and its arguments, so equal options give equal cards, departments
// and feature blocks in every run. Each argument has its own multiplier, so that swapping two
// arguments changes the result; the shifts and multiplications then spread the bits as in
// splitmix64. Unsigned overflow wraps and is intended. Changing a constant changes the generated
// data.
quint64 TerminalModel::hash(quint64 a, quint64 b, quint64 c) const
{
    quint64 z = m_options.seed * 0x9e3779b97f4a7c15ULL ^ a * 0xbf58476d1ce4e5b9ULL
        ^ b * 0x94d049bb133111ebULL ^ c * 0xd6e8feb86659fd93ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Fills the block with hash values, eight bytes at a time, with the byte offset as the third hash
// argument so that the chunks differ. The salt separates the blocks of one user: local enrollments
// use the vein count, 1 to 4, and remote ones use 1000.
QByteArray TerminalModel::featureBlock(quint32 id, int salt) const
{
    QByteArray block(kFeatureBytes, Qt::Uninitialized);
    for (int i = 0; i < kFeatureBytes; i += 8) {
        const quint64 v = hash(id, quint64(salt) + 1, quint64(i));
        // The copy is cut short at the end of the block, in case the block size is not a multiple
        // of eight.
        std::memcpy(block.data() + i, &v, std::min<size_t>(8, size_t(kFeatureBytes - i)));
    }
    return block;
}

// The result lies between 10000000 and 99999999, so it has eight digits. Two IDs may draw the same
// card, as nothing here checks for duplicates.
quint32 TerminalModel::userCard(quint32 id) const
{
    return quint32(10000000 + hash(id, 0xca) % 90000000);
}

SimUser TerminalModel::makeUser(quint32 id) const
{
    SimUser u;
    u.id = id;
    u.card = userCard(id);
    // Names go round in order: ID 1 takes the first, and the list starts over after kNameCount
    // users. The ID must not be 0, since the unsigned subtraction would wrap.
    u.name = kNames[(id - 1) % kNameCount];
    u.department = kDepartments[hash(id, 0xde) % kDepartmentCount];
    u.veinCount = 1;
    u.printCount = 1;
    u.features = featureBlock(id, 1);
    return u;
}

// The pointer goes into the map and stays valid until that user is erased; adding other users does
// not move it.
const SimUser* TerminalModel::user(quint32 id) const
{
    const auto it = m_users.find(id);
    return it == m_users.end() ? nullptr : &it->second;
}

QByteArray TerminalModel::handle(const QByteArray& frame)
{
    const auto* f = reinterpret_cast<const quint8*>(frame.constData());
    const int size = frame.size();
    // The size test comes first, because the magic bytes and the length field can only be read
    // once the frame is long enough. The length field counts what follows the header, so a
    // truncated frame and one with trailing bytes are both refused.
    if (size < kMinFrame || f[0] != kMagic0 || f[1] != kMagic1
        || lengthField(frame.constData(), size) + kHeaderSize != size)
        return bad();
    // The command code is the first byte after the header. A specification with frameLength 0 has
    // no fixed length, so its length is left to dispatch().
    const CommandSpec* spec = specByCode(f[kHeaderSize]);
    if (!spec)
        return bad();
    // The mode code carries three operations of different lengths; the others have one.
    if (spec->frameLength && spec->code != wire::spec(Op::SetMode).code
        && size != spec->frameLength)
        return bad();
    return dispatch(*spec, f, size);
}

// Runs after handle() has checked the framing. The parameter is called cmd so that spec() still
// names the lookup function, which the mode branch calls.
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
        // Three operations share one command code, so whichever of them the lookup returned, the
        // frame length decides here, together with the mode byte for the two enrollments. The
        // length is compared before the user ID is read, which keeps the read inside the frame.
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
        // Without this test a short frame would give a negative data size and a read of the ID
        // past its end.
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
        // The bias is signed but travels as an unsigned 16-bit number, so an offset is added
        // before sending.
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
    // Count only marks the end of the enumeration; it falls through to the refusal below.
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
    // ID 0 is reserved as invalid. The duplicate test comes before the capacity test, so a known
    // ID is reported as existing even when the store is full.
    if (u.id == 0)
        return bad();
    if (m_users.count(u.id))
        return statusFrame(StatusUserExists);
    if (userCount() >= m_options.maxUsers)
        return statusFrame(StatusStoreFull);
    // The new user has no features yet, so recognise() passes over it until an enrollment or
    // import raises its counts.
    m_users[u.id] = u;
    m_userList.clear();
    return statusFrame(StatusOk);
}

// On refusal it returns null and fills *refusal; on success *refusal is left alone. A user whose
// enrollment is running is busy, whether that enrollment is local or remote. The cached list is
// dropped even if the caller then refuses for its own reasons, which costs only a rebuild.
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
    // The caller changes this user (or removes it): the list is built anew.
    m_userList.clear();
    return &it->second;
}

QByteArray TerminalModel::delUser(quint32 id)
{
    QByteArray refusal;
    if (!userFor(id, &refusal))
        return refusal;
    // The pointer from userFor() was needed only for its null test; erasing ends its validity.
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
    // Only a local enrollment blocks this, because it was started for a stored user. A remote one
    // may finish without one, as finishEnrollment() looks the user up again.
    if (m_enroll.active && !m_enroll.remote)
        return statusFrame(StatusBusy);
    m_users.clear();
    m_userList.clear();
    return statusFrame(StatusOk);
}

QByteArray TerminalModel::emptyUid()
{
    if (userCount() >= m_options.maxUsers)
        return statusFrame(StatusStoreFull);
    // The map is sorted by ID, so the first entry that differs from the counter marks the lowest
    // gap. With IDs 1, 2 and 4 the loop stops at 4 and returns 3; with no users it returns 1. This
    // relies on ID 0 not being stored.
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
    // An empty array means the cache is out of date. Even without users the finished document has
    // text in it, so it is cached as well.
    if (!m_userList.isEmpty())
        return m_userList;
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
    m_userList = compact(root);
    return m_userList;
}

// Enrollment modes are refused here, since they need a user ID and start in startEnroll().
// Repeating the current mode pushes no message but does restart the recognition interval.
QByteArray TerminalModel::setMode(quint8 mode)
{
    if (mode != ModeEmpty && mode != ModeLocalRecognition && mode != ModeRemoteRecognition)
        return bad();
    if (m_enroll.active) {
        // The message must be pushed before the reset, which clears the ID it reports.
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
    // A local enrollment needs an existing user with room for another feature. A remote one needs
    // neither, as its result is kept apart in m_remoteFeatures.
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
    // The result of an earlier remote enrollment is dropped at the start, so a cancelled repeat
    // leaves none behind.
    if (remote)
        m_remoteFeatures.erase(id);
    // Leaving the recognition modes also pauses recognition, because advance() runs it only in
    // those two.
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
    // The new block replaces the old one: the counts go up, but a user holds a single block. The
    // bytes are copied, so the request frame need not outlive this call.
    u->features = QByteArray(reinterpret_cast<const char*>(data), size);
    ++u->veinCount;
    ++u->printCount;
    return statusFrame(StatusOk);
}

void TerminalModel::finishEnrollment()
{
    // The copy keeps the ID and kind for the rest of the method while the member is reset, which
    // also ends the loop in advance().
    const Enrollment e = m_enroll;
    m_enroll = Enrollment();
    if (e.remote)
        m_remoteFeatures[e.id] = featureBlock(e.id, 1000);
    const auto it = m_users.find(e.id);
    if (it != m_users.end()) {
        SimUser& u = it->second;
        m_userList.clear();
        // A remote enrollment starts without a look at the counts, so a user with 4 features can
        // arrive here; the limit keeps the count at 4.
        u.veinCount = std::min(u.veinCount + 1, kMaxFeaturesPerKind);
        u.printCount = std::min(u.printCount + 1, kMaxFeaturesPerKind);
        // The raised count is the salt, so a user's first local enrollment after a clear yields
        // the same block that makeUser() gives.
        u.features = e.remote ? m_remoteFeatures[e.id] : featureBlock(e.id, u.veinCount);
    }
    push(e.remote ? "remote enroll finished" : "enroll finished",
        { { "user_id", e.id }, { "result", "success" } });
    // The mode before the enrollment is not restored; a client must set recognition again.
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
        // At least 1 ms per stage, so that an enrollMs below 3 does not make the threshold zero.
        const int stepMs = std::max(1, m_options.enrollMs / kEnrollSteps);
        // Elapsed time is kept whole and the threshold grows with the stage. With 1000 ms stages,
        // one call of 2500 ms pushes steps 1 and 2, and a further 500 ms completes step 3.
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
        // One long call can yield several recognitions, and the remainder carries over: 7000 ms at
        // an interval of 3000 gives two and leaves 1000.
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
    // The counter moves on for unknown palms too, so each attempt draws a new value. About one in
    // five is unknown, and without enrolled users every one is.
    const quint64 r = hash(0x7ec, m_recogCount++);
    if (enrolled.empty() || r % 5 == 0) {
        push("recognition", { { "result", "unknown palm" } });
        return;
    }
    // The shift takes other bits than the test above, so the choice of user is less tied to its
    // outcome.
    const SimUser* u = enrolled[(r >> 8) % enrolled.size()];
    push("recognition",
        { { "result", "pass" }, { "user_id", u->id }, { "user_name", jsonText(u->name) } });
    // Each pass is filed as an access record of the current month.
    if (m_liveRecords.size() < kMaxLiveRecords) {
        // Records carry the real clock plus the offset, not the time counted by advance(), so
        // several passes from one call can share a second.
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
    // These fields are written last, so one named "event" or "time" would replace the value set
    // above.
    for (const auto& field : fields)
        line[field.first] = field.second;
    m_messages.append(compact(line) + '\n');
    // When nobody collects the messages, the oldest go first and the newest 200 remain.
    while (m_messages.size() > kMaxQueuedMessages)
        m_messages.removeFirst();
}

void TerminalModel::pushModeChange()
{
    static const char* const names[] = { "empty", "enroll", "mode 2", "local recognition",
        "remote recognition", "mode 5", "remote enroll" };
    // The array is indexed by the mode number; the limit of 6 keeps a larger number inside it.
    push("mode", { { "mode", m_mode }, { "name", names[std::min<int>(m_mode, 6)] } });
}

QList<QByteArray> TerminalModel::takeMessages()
{
    QList<QByteArray> out;
    // The swap hands over the whole queue and leaves an empty one, without copying the messages.
    out.swap(m_messages);
    return out;
}

// This line bypasses the queue, so it neither displaces a waiting message nor is removed by
// takeMessages().
QByteArray TerminalModel::helloMessage() const
{
    Json::Value line(Json::objectValue);
    line["event"] = "online";
    line["serial"] = jsonText(m_serial);
    line["mode"] = m_mode;
    return compact(line) + '\n';
}

} // namespace sim
