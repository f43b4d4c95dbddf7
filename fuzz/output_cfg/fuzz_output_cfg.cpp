// The output configuration reader and writer over arbitrary bytes.

#include "documents/OutputCfgDoc.h"
#include "fuzz/CfgRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcfg::roundTrip(data, size, documents::outputcfg::read, documents::outputcfg::write);
    return 0;
}
