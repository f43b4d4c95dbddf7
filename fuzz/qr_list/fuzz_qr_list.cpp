// The QR list reader over arbitrary bytes: never crashes, and entries appear
// only when the document held the array.

#include "doc/QrDoc.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const qr::QrList l = qr::readQrList(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!l.hasList && !l.entries.isEmpty())
        __builtin_trap();
    if (l.result == listdoc::Result::NotJson && l.error.isEmpty())
        __builtin_trap();
    return 0;
}
