// Every reply decoder of the link over arbitrary bytes. The first four bytes
// choose the caller's buffer capacity; the rest is the reply as the wait left
// it. A decoded range must lie inside the reply and fit the capacity: the
// copy below goes into a buffer of exactly that capacity, so the sanitizers
// catch any overrun.

#include "wire/Wire.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(const wire::DocumentReply& r, const char* reply, qsizetype size, qint64 capacity)
{
    if (r.result != wire::Decode::Ok)
        return;
    if (r.dataLength < 0 || r.dataLength > capacity || r.data < reply
        || r.data + r.dataLength > reply + size)
        __builtin_trap();
    std::vector<char> out(static_cast<size_t>(capacity));
    if (r.dataLength > 0)
        std::memcpy(out.data(), r.data, size_t(r.dataLength));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // Capacities up to 1 MiB, the largest buffer a caller hands over.
    const qint64 capacity = qint64(wire::getU32(data) % (1u << 20));
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 4), int(size - 4));
    const char* reply = bytes.constData();
    const qsizetype n = bytes.size();

    check(wire::decodeDocument(reply, n, capacity), reply, n, capacity);
    const wire::RecordPage page = wire::decodeRecordPage(reply, n, capacity);
    check(page, reply, n, capacity);
    for (qint64 fixed : { qint64(4), qint64(wire::kFeatureBytes), qint64(wire::kMixBytes) })
        check(wire::decodeFixed(reply, n, fixed), reply, n, fixed);

    // The completion test of waitPacket for every cap the commands use.
    for (int op = 0; op < int(wire::Op::Count); ++op) {
        const wire::CommandSpec& s = wire::spec(wire::Op(op));
        (void)wire::packetComplete(reply, n, s.wait, wire::fittingFrame(capacity));
        if (n > wire::kHeaderSize) {
            const wire::StatusMessage m
                = wire::statusMessage(s.op, quint8(reply[wire::kHeaderSize]));
            if (m.text && std::strlen(m.text) == 0)
                __builtin_trap();
        }
    }
    (void)wire::lengthField(reply, n);
    if (n >= 32)
        (void)wire::textField(reinterpret_cast<const quint8*>(reply), 32);
    return 0;
}
