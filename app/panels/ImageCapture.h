#pragma once

// Plain rules of the image panel: where a PNG capture goes and which buffer
// byte a position in a view shows.

#include <QPoint>
#include <QSize>
#include <QString>

class QDateTime;
class QImage;

namespace app::capture {

constexpr const char* kRgbPrefix = "rgb_";
constexpr const char* kIrPrefix = "ir_";
constexpr const char* kMixPrefix = "mix_";

// <dir>/img/<prefix><yyMMddhhmmss>.png, `dir` being where the tool's files go
// (files::outputdir::path()).
QString pngName(const QString& dir, const char* prefix, const QDateTime& when);

// The index into a terminal image of the pixel under `viewPos` in a 480 x 640
// view, or -1 when the position maps outside the image.
int pixelIndex(QPoint viewPos);

// Scales an 8-bit grey image to the largest size within `bound` that keeps its
// aspect ratio, nearest pixel, no smoothing, into `dst` as RGB32 (the display
// format, so showing it needs no further conversion). The storage of `dst` is
// reused while the size stays and `dst` is not shared. Leaves `dst` alone for
// an empty bound.
void scaleNearest(const QImage& src, QSize bound, QImage* dst);

// Rows `first` to `first + count - 1` of the same scaling of `src` to `size`
// (src.size() scaled into a bound, as above), written into the top rows of
// `dst`, an RGB32 image at least `size.width()` wide: a view paints a frame a
// few rows at a time through one small image that stays in the cache.
void scaleNearestRows(const QImage& src, QSize size, int first, int count, QImage* dst);

} // namespace app::capture
