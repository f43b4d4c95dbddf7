// The system-information reader over arbitrary bytes: never crashes, and a
// document that is not JSON yields exactly its one failure line.

#include "documents/SysInfoDoc.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const documents::sysinfo::Read r
        = documents::sysinfo::read(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!r.parsed && r.lines.size() != 1)
        __builtin_trap();
    return 0;
}
