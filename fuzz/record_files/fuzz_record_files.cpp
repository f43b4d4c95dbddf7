// The record-file list reader over arbitrary bytes: never crashes, and items
// appear only when the document held the array.

#include "doc/RecordDoc.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const records::RecordFileList l
        = records::readRecordFiles(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!l.hasList && !l.items.isEmpty())
        __builtin_trap();
    if (l.result == listdoc::Result::NotJson && l.error.isEmpty())
        __builtin_trap();
    return 0;
}
