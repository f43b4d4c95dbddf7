// The vendor configuration reader and writer over arbitrary bytes.

#include "documents/VendorCfgDoc.h"
#include "fuzz/CfgRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcfg::roundTrip(data, size, documents::vendorcfg::read, documents::vendorcfg::write);
    return 0;
}
