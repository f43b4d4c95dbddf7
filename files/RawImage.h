#pragma once

// Tool-side image files: the joint layout that puts two terminal images side
// by side (the joint capture and the remotely enrolled pairs share it), and
// writing a headerless RAW file. Plain functions, so the layout is tested
// without a window.

#include "files/LocalFile.h"
#include "wire/Wire.h"

#include <QString>

#include <cstring>

namespace files::rawimage {

constexpr int kJointWidth = 2 * wire::kImgWidth; // 1080
constexpr int kJointBytes = wire::kMixBytes; // 777600

// Row r of `out` (kJointBytes) is row r of `left` followed by row r of `right`;
// `left` and `right` hold wire::kImgBytes each.
inline void join(const uchar* left, const uchar* right, uchar* out)
{
    for (int r = 0; r < wire::kImgHeight; ++r) {
        std::memcpy(out + r * kJointWidth, left + r * wire::kImgWidth, wire::kImgWidth);
        std::memcpy(
            out + r * kJointWidth + wire::kImgWidth, right + r * wire::kImgWidth, wire::kImgWidth);
    }
}

// Creates or replaces `path` with exactly `size` bytes, whole or not at all
// (files::localfile::write). False when not every byte reached the file.
inline bool write(const QString& path, const char* data, qint64 size)
{
    return files::localfile::write(path, data, size);
}

} // namespace files::rawimage
