// The QR list reader over arbitrary bytes: never crashes, and entries appear
// only when the document held the array.

#include "documents/QrDoc.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const documents::qr::QrList l
        = documents::qr::readQrList(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!l.hasList && !l.entries.isEmpty())
        __builtin_trap();
    if (l.result == documents::listdoc::Result::NotJson && l.error.isEmpty())
        __builtin_trap();
    return 0;
}
