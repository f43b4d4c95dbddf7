#pragma once

// The vendor configuration document: the terminal's identity ("dev info") and
// its own network and maintenance settings ("work param"); "sys set" is
// written as null and never read.

#include "documents/CfgDoc.h"

#include <array>

class QDateTime;

namespace documents::vendorcfg {

documents::cfgdoc::Read read(const char* data, qsizetype size);
QByteArray write(const documents::cfgdoc::Values& values);

// The first of the document's blocks that `data` lacks (see documents::cfgdoc::missingBlock).
QString missingBlock(const char* data, qsizetype size);

// The terminal's clock value: year - 1970 (low eight bits), month, day, hour,
// minute, second.
std::array<quint8, 6> clockBytes(const QDateTime& local);
// The years that the clock value's one year byte carries.
constexpr int kClockFirstYear = 1970;
constexpr int kClockLastYear = kClockFirstYear + 255;

} // namespace documents::vendorcfg
