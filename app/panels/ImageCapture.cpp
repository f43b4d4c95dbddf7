#include "app/panels/ImageCapture.h"

#include "wire/Wire.h"

#include <QDateTime>
#include <QImage>

#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace app::capture {

QString pngName(const QString& dir, const char* prefix, const QDateTime& when)
{
    // '/' is a separator on every platform Qt runs on.
    return dir + QStringLiteral("/img/") + QLatin1String(prefix)
        + when.toString(QStringLiteral("yyMMddhhmmss")) + QStringLiteral(".png");
}

int pixelIndex(QPoint viewPos)
{
    // The 480 x 640 view shows the 540 x 720 image at 8/9 of its size. A
    // position right of the image maps to nothing, not into the next row.
    const qint64 column = (9 * qint64(viewPos.x())) / 8;
    const qint64 row = (9 * qint64(viewPos.y())) / 8;
    if (column < 0 || row < 0 || column >= wire::kImgWidth)
        return -1;
    const qint64 index = row * wire::kImgWidth + column;
    return index < wire::kImgBytes ? int(index) : -1;
}

namespace {

// Grey bytes to opaque RGB32 pixels, eight at a time where SSE2 is there.
void expandGrey(const uchar* from, quint32* to, int n)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    for (; i + 8 <= n; i += 8) {
        const __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i));
        const __m128i gg = _mm_unpacklo_epi8(g, g);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_unpacklo_epi16(gg, gg), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 4),
            _mm_or_si128(_mm_unpackhi_epi16(gg, gg), opaque));
    }
#endif
    for (; i < n; ++i)
        to[i] = 0xFF000000u | (quint32(from[i]) * 0x010101u);
}

} // namespace

void scaleNearest(const QImage& src, QSize bound, QImage* dst)
{
    const QSize size = src.size().scaled(bound, Qt::KeepAspectRatio);
    if (size.isEmpty() || src.depth() != 8)
        return;
    if (dst->size() != size || dst->format() != QImage::Format_RGB32)
        *dst = QImage(size, QImage::Format_RGB32);
    scaleNearestRows(src, size, 0, size.height(), dst);
}

void scaleNearestRows(const QImage& src, QSize size, int first, int count, QImage* dst)
{
    const int sw = src.width();
    const int sh = src.height();
    const int dw = size.width();
    const int dh = size.height();
    count = qMin(count, qMin(dh - first, dst->height()));
    if (src.depth() != 8 || dst->format() != QImage::Format_RGB32 || dw > dst->width() || first < 0
        || count <= 0)
        return;
    // Per frame this replaces QImage::scaled and the conversion to the
    // display format, which together cost several times more.
    // The source columns of one destination row fall into runs of neighbours
    // (for 540 -> 480, runs of 8 with every 9th column left out); each run is
    // a straight expansion from grey bytes to pixels. The runs are kept while
    // the widths stay.
    struct Run
    {
        int to, from, length;
    };
    thread_local std::vector<Run> runs;
    thread_local QSize runWidths;
    if (runWidths != QSize(sw, dw)) {
        runs.clear();
        for (int x = 0; x < dw; ++x) {
            const int from = int(qint64(x) * sw / dw);
            if (!runs.empty() && runs.back().from + runs.back().length == from)
                ++runs.back().length;
            else
                runs.push_back({ x, from, 1 });
        }
        runWidths = QSize(sw, dw);
    }
    uchar* const bits = dst->bits(); // detaches once, not once per row
    const qsizetype stride = dst->bytesPerLine();
    for (int y = 0; y < count; ++y) {
        const uchar* from = src.constScanLine(int(qint64(first + y) * sh / dh));
        auto* to = reinterpret_cast<quint32*>(bits + y * stride);
        for (const Run& r : runs)
            expandGrey(from + r.from, to + r.to, r.length);
    }
}

} // namespace app::capture
