// The record-file list reader over arbitrary bytes: never crashes, and items
// appear only when the document held the array.

#include "documents/RecordDoc.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const documents::records::RecordFileList l
        = documents::records::readRecordFiles(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!l.hasList && !l.items.isEmpty())
        __builtin_trap();
    if (l.result == documents::listdoc::Result::NotJson && l.error.isEmpty())
        __builtin_trap();
    return 0;
}
