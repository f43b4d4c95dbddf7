#pragma once

// The output configuration document: the terminal's system mode and background
// server, its palm, card and QR-code recognition, and its outputs. Member names
// are the terminal's own, spellings included ("protocal", "wegen", "weigen").

#include "documents/CfgDoc.h"

namespace documents::outputcfg {

// Terminal text -> widget values ("sys mode" as the System Mode item index).
documents::cfgdoc::Read read(const char* data, qsizetype size);

// Widget values -> the document text that Set sends.
QByteArray write(const documents::cfgdoc::Values& values);

// The first of the document's blocks that `data` lacks (see documents::cfgdoc::missingBlock).
QString missingBlock(const char* data, qsizetype size);

} // namespace documents::outputcfg
