#pragma once

// Shared body of the two configuration-document targets. Whatever the reader
// accepts from the terminal, the writer must build back into a document that
// reads to the same widget values without a single complaint; only addresses
// that fail the address check are left out on writing.

#include "documents/CfgDoc.h"

#include <cstdint>

namespace fuzzcfg {

template <typename ReadFn, typename WriteFn>
void roundTrip(const uint8_t* data, size_t size, ReadFn read, WriteFn write)
{
    const documents::cfgdoc::Read first
        = read(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!first.parsed) {
        if (!first.values.numbers.isEmpty() || !first.values.texts.isEmpty())
            __builtin_trap();
        return;
    }
    const QByteArray text = write(first.values);
    const documents::cfgdoc::Read second = read(text.constData(), text.size());
    if (!second.parsed || !second.lines.isEmpty())
        __builtin_trap();
    if (second.values.numbers != first.values.numbers)
        __builtin_trap();
    for (auto it = first.values.texts.cbegin(); it != first.values.texts.cend(); ++it) {
        const auto back = second.values.texts.constFind(it.key());
        if (back == second.values.texts.cend()) {
            if (documents::cfgdoc::addressPasses(it.value()))
                __builtin_trap();
        } else if (back.value() != it.value()) {
            __builtin_trap();
        }
    }
    if (second.values.texts.size() > first.values.texts.size())
        __builtin_trap();
}

} // namespace fuzzcfg
