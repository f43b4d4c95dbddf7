/*
 * Computes pictures of a moving hand from formulas and keeps them as ready-made reply frames. The
 * first call of ImageBank::shared() runs the constructor: drawHand() paints creases and vessels
 * into two Field layers and blends them into one resting pair of float pictures, then
 * renderFrame() resamples that pair for each frame with a shift, turn, scale and noise. The
 * constructor puts the bytes behind a header and copies them on into the combined and remote
 * frames. One generator with a fixed seed runs through drawHand(), so an added or dropped draw
 * changes what is drawn after it.
 */
#include "sim/ImageBank.h"

#include "wire/Wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sim {

namespace {

constexpr int W = wire::kImgWidth;
constexpr int H = wire::kImgHeight;
constexpr float kPi = 3.14159265f;
// The hand's own pattern is fixed: the data seed changes records, not palms.
constexpr quint64 kHandSeed = 0x5eed0fa1;
constexpr float kRestDistance = 150.0f;

// A splitmix64 generator: its whole state is one 64-bit counter, so equal seeds give equal
// sequences.
struct Rng
{
    quint64 s;
    quint64 next()
    {
        quint64 z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Keeps the top 24 bits, as many as a float holds exactly, so no rounding can lift the result
    // to 1.
    float uniform() { return float(next() >> 40) / float(1 << 24); }
    float range(float a, float b) { return a + (b - a) * uniform(); }
};

struct Pt
{
    float x, y;
};

// Projects p on the line through a and b and clamps the foot to the segment, which gives the
// capsules their round ends. The points a and b must differ, or the division is 0 / 0.
float segmentDistance(Pt p, Pt a, Pt b)
{
    const float vx = b.x - a.x, vy = b.y - a.y;
    const float wx = p.x - a.x, wy = p.y - a.y;
    const float t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    const float dx = wx - t * vx, dy = wy - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

// How much of pixel (x, y) the hand covers, 0..1 with a soft edge: a palm,
// four fingers, a thumb and the wrist.
float handCoverage(float x, float y)
{
    struct Capsule
    {
        Pt a, b;
        float r;
    };
    static const Capsule parts[] = {
        { { 160, 300 }, { 128, 62 }, 33 },
        { { 235, 285 }, { 228, 22 }, 36 },
        { { 310, 285 }, { 322, 34 }, 35 },
        { { 385, 305 }, { 420, 100 }, 31 },
        { { 125, 520 }, { 18, 368 }, 40 },
        { { 270, 600 }, { 270, 780 }, 118 },
    };
    // The palm is an ellipse around (270, 455); the factor 50 makes the outer fiftieth of its
    // radius the soft edge.
    const float ex = (x - 270) / 168, ey = (y - 455) / 188;
    float c = std::clamp((1.0f - std::sqrt(ex * ex + ey * ey)) * 50.0f, 0.0f, 1.0f);
    // The parts are joined by maximum, so overlaps leave no seam. A capsule fades over its last 3
    // pixels: with r = 33, a distance of 30 gives 1, 31.5 gives 0.5 and 33 gives 0.
    for (const Capsule& k : parts)
        c = std::max(c, std::clamp((k.r - segmentDistance({ x, y }, k.a, k.b)) / 3.0f, 0.0f, 1.0f));
    return c;
}

// A darkness field that lines are stamped into, keeping the darkest value.
class Field
{
public:
    Field()
        : m_v(size_t(W) * H, 0.0f)
    {
    }
    float at(int x, int y) const { return m_v[size_t(y) * W + x]; }

    void stamp(float cx, float cy, float radius, float strength)
    {
        // At twice the radius the bell curve is down to exp(-4), about 2 percent, so cells farther
        // out are left alone.
        const int reach = int(std::ceil(radius * 2));
        const int x0 = std::max(0, int(cx) - reach), x1 = std::min(W - 1, int(cx) + reach);
        const int y0 = std::max(0, int(cy) - reach), y1 = std::min(H - 1, int(cy) + reach);
        const float inv = 1.0f / (radius * radius);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const float dx = x - cx, dy = y - cy;
                const float v = strength * std::exp(-(dx * dx + dy * dy) * inv);
                float& cell = m_v[size_t(y) * W + x];
                // Neighbouring stamps of one line overlap heavily; the maximum keeps the line at
                // its strength where a sum would darken it.
                cell = std::max(cell, v);
            }
        }
    }

    // A quadratic curve from p0 through the pull of p1 to p2, tapering at both ends.
    void curve(Pt p0, Pt p1, Pt p2, float width, float strength)
    {
        // The way through p1 is at least as long as the curve, so using its length as the step
        // count sets the stamps about a pixel apart or closer on average.
        const float len
            = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y);
        const int steps = std::max(2, int(len));
        for (int i = 0; i <= steps; ++i) {
            const float t = float(i) / steps, u = 1 - t;
            const float x = u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x;
            const float y = u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y;
            // The width runs from 45 percent at both ends to the full value at t = 0.5.
            const float taper = 0.45f + 0.55f * std::sin(kPi * t);
            stamp(x, y, width * taper, strength);
        }
    }

private:
    std::vector<float> m_v;
};

// Palm vein vessels: trunks rising from the wrist that wander and branch.
void growVessel(Field& f, Rng& rng, Pt p, float angle, float width, int depth, int* budget)
{
    // A vessel ends after 400 steps, when it is too thin, or at the hand's edge. Shrinking by
    // 0.996 a step, a width of 4.5 reaches 1.1 after about 352 steps, while 6.5 is still about 1.3
    // after 400.
    for (int step = 0; step < 400 && width > 1.1f; ++step) {
        if (handCoverage(p.x, p.y) < 0.5f)
            return;
        f.stamp(p.x, p.y, width, 1.0f);
        angle += rng.range(-0.09f, 0.09f);
        p.x += 2.0f * std::cos(angle);
        p.y += 2.0f * std::sin(angle);
        width *= 0.996f;
        // The budget is one counter for all trunks and their branches; with the depth limit it
        // bounds the recursion.
        if (depth < 4 && *budget > 0 && rng.uniform() < 0.012f) {
            --*budget;
            const float side = rng.uniform() < 0.5f ? -1.0f : 1.0f;
            growVessel(
                f, rng, p, angle + side * rng.range(0.35f, 0.75f), width * 0.7f, depth + 1, budget);
        }
    }
}

// The resting hand, kept in floats so that gain and noise are applied before the single conversion
// to bytes.
struct Base
{
    std::vector<float> rgb, ir;
    float rgbBackground = 34, irBackground = 16;
};

Base drawHand()
{
    Rng rng { kHandSeed };
    Field creases, vessels;

    // Principal creases: heart, head and life lines, a faint fate line.
    creases.curve({ 438, 392 }, { 322, 336 }, { 182, 334 }, 2.6f, 1.0f);
    creases.curve({ 122, 420 }, { 262, 416 }, { 412, 494 }, 2.3f, 1.0f);
    creases.curve({ 152, 396 }, { 168, 566 }, { 262, 652 }, 2.7f, 1.0f);
    creases.curve({ 276, 640 }, { 286, 500 }, { 292, 372 }, 1.4f, 0.55f);
    // Finger joints.
    const Pt joints[][2] = { { { 112, 150 }, { 170, 160 } }, { { 196, 120 }, { 262, 124 } },
        { { 284, 124 }, { 352, 120 } }, { { 378, 180 }, { 432, 170 } },
        { { 108, 230 }, { 172, 236 } }, { { 194, 210 }, { 268, 212 } },
        { { 280, 212 }, { 350, 208 } }, { { 372, 246 }, { 428, 236 } } };
    // The pull point lies 4 pixels below the middle of the joint, which makes the line sag by 2
    // pixels there.
    for (const auto& j : joints)
        creases.curve(j[0], { (j[0].x + j[1].x) / 2, (j[0].y + j[1].y) / 2 + 4 }, j[1], 1.6f, 0.8f);
    // Fine wrinkles across the palm.
    for (int i = 0; i < 220; ++i) {
        const Pt a { rng.range(115, 430), rng.range(290, 640) };
        // A wrinkle must start fully inside the hand. A rejected one has used two draws only, so
        // changing this test also changes the later wrinkles, the vessels and the texture.
        if (handCoverage(a.x, a.y) < 1.0f)
            continue;
        const float ang = rng.range(-0.6f, 0.6f) + (i % 3 == 0 ? kPi / 2 : 0),
                    len = rng.range(8, 24);
        const Pt b { a.x + len * std::cos(ang), a.y + len * std::sin(ang) };
        creases.curve(a, { (a.x + b.x) / 2 + rng.range(-3, 3), (a.y + b.y) / 2 }, b, 0.9f, 0.35f);
    }

    int budget = 40;
    // Rows count downwards, so -kPi / 2 points up from the wrist towards the fingers.
    for (int i = 0; i < 5; ++i) {
        growVessel(vessels, rng, { rng.range(190, 350), 716 }, -kPi / 2 + rng.range(-0.35f, 0.35f),
            rng.range(4.5f, 6.5f), 0, &budget);
    }

    // Coarse skin texture: a small random grid, interpolated.
    constexpr int G = 24;
    // One node more than cells in each direction: for x below W, ix is at most 23, and ix + 1
    // still finds node 24.
    float grid[G + 1][G + 1];
    for (auto& row : grid)
        for (float& v : row)
            v = rng.range(-1, 1);

    Base b;
    b.rgb.resize(size_t(W) * H);
    b.ir.resize(size_t(W) * H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float cover = handCoverage(float(x), float(y));
            const float dx = (x - 270) / 320.0f, dy = (y - 430) / 380.0f;
            const float shade = 1.0f - (dx * dx + dy * dy);
            const float gx = float(x) * G / W, gy = float(y) * G / H;
            const int ix = int(gx), iy = int(gy);
            const float fx = gx - ix, fy = gy - iy;
            const float tex = (grid[iy][ix] * (1 - fx) + grid[iy][ix + 1] * fx) * (1 - fy)
                + (grid[iy + 1][ix] * (1 - fx) + grid[iy + 1][ix + 1] * fx) * fy;
            // Creases darken only this picture and vessels only the infrared one. Where shade is 1
            // and tex is 0, bare skin is 190 and a full crease 108; in infrared the values are 192
            // and 134.
            const float skin = 150 + 40 * shade + 9 * tex - 82 * creases.at(x, y);
            const float veinSkin = 112 + 80 * shade + 4 * tex - 58 * vessels.at(x, y);
            const size_t i = size_t(y) * W + x;
            b.rgb[i] = cover * skin + (1 - cover) * b.rgbBackground;
            b.ir[i] = cover * veinSkin + (1 - cover) * b.irBackground;
        }
    }
    return b;
}

// Bilinear, with the border rows and columns repeated beyond the edge (so the
// wrist goes on below the picture).
float sample(const std::vector<float>& img, float x, float y)
{
    // Stopping just short of the last column and row keeps ix at W - 2 and iy at H - 2 at most, so
    // the neighbours p[1], p[W] and p[W + 1] exist.
    x = std::clamp(x, 0.0f, W - 1.001f);
    y = std::clamp(y, 0.0f, H - 1.001f);
    const int ix = int(x), iy = int(y);
    const float fx = x - ix, fy = y - iy;
    const float* p = img.data() + size_t(iy) * W + ix;
    return (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (p[W] * (1 - fx) + p[W + 1] * fx) * fy;
}

// Frame `n` of the motion: the hand drifts, turns a little and moves up and
// down (which changes its size and, in infrared, its brightness).
void renderFrame(const Base& base, int n, quint8* rgb, quint8* ir, quint16* distance)
{
    // All motion is built from sines of whole multiples of t, so the last frame leads smoothly
    // back to frame 0.
    const float t = 2 * kPi * n / ImageBank::kFrames;
    const float shiftX = 22 * std::sin(t), shiftY = 14 * std::sin(2 * t + 0.5f);
    const float angle = 0.06f * std::sin(t + 1);
    const float dist = kRestDistance + 35 * std::sin(t + 2);
    // The distance swings between 115 and 185, so the hand is drawn at about 1.30 to 0.81 of its
    // resting size.
    const float scale = kRestDistance / dist;
    const float gain = std::clamp(1.0f + (kRestDistance - dist) / 300.0f, 0.8f, 1.2f);
    // The mapping runs backwards, from each output pixel to its place in the resting picture, so
    // no pixel stays unfilled; hence the negated angle and the division by scale.
    const float c = std::cos(-angle) / scale, s = std::sin(-angle) / scale;
    const float cx = W / 2.0f, cy = H / 2.0f + 60;
    // Seeded by the frame number: the noise differs between frames but is the same in every run.
    Rng noise { quint64(n) * 7919 + 1 };
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float u = x - cx - shiftX, v = y - cy - shiftY;
            const float sx = c * u - s * v + cx, sy = s * u + c * v + cy;
            const quint64 r = noise.next();
            const float n1 = float(r & 7) - 3.5f, n2 = float((r >> 8) & 7) - 3.5f;
            const size_t i = size_t(y) * W + x;
            // Clamping comes before the cast because converting a float outside the range of
            // quint8 is undefined.
            rgb[i] = quint8(std::clamp(sample(base.rgb, sx, sy) + n1, 0.0f, 255.0f));
            ir[i] = quint8(std::clamp(sample(base.ir, sx, sy) * gain + n2, 0.0f, 255.0f));
        }
    }
    *distance = quint16(std::lround(dist));
}

// The size in the header counts the header itself. The data bytes start uninitialized, so the
// caller must fill all of them.
QByteArray replyFrame(int dataBytes)
{
    QByteArray f(wire::kHeaderSize + dataBytes, Qt::Uninitialized);
    wire::writeHeader(reinterpret_cast<quint8*>(f.data()), quint32(f.size()));
    return f;
}

} // namespace

const ImageBank& ImageBank::shared()
{
    // C++ initializes a local static once even when threads race here; the first caller waits
    // while all frames are drawn.
    static const ImageBank bank;
    return bank;
}

// The pointer leads into the bank's own buffer and stays valid as long as the bank. The frame must
// be 0 to kFrames - 1, as for the other accessors.
const char* ImageBank::rgb(int frame) const
{
    return m_rgb[frame].constData() + wire::kHeaderSize;
}

const char* ImageBank::ir(int frame) const
{
    return m_ir[frame].constData() + wire::kHeaderSize;
}

ImageBank::ImageBank()
{
    const Base base = drawHand();
    // Sized before the loop, because renderFrame() writes through a pointer to element n.
    m_distance.resize(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        QByteArray rgb = replyFrame(wire::kImgBytes);
        QByteArray ir = replyFrame(wire::kImgBytes);
        renderFrame(base, n, reinterpret_cast<quint8*>(rgb.data() + wire::kHeaderSize),
            reinterpret_cast<quint8*>(ir.data() + wire::kHeaderSize), &m_distance[n]);
        // Copied from the two single replies, not drawn again, so all three replies of a frame
        // show identical pixels, palmprint first.
        QByteArray mix = replyFrame(wire::kMixBytes);
        std::memcpy(
            mix.data() + wire::kHeaderSize, rgb.constData() + wire::kHeaderSize, wire::kImgBytes);
        std::memcpy(mix.data() + wire::kHeaderSize + wire::kImgBytes,
            ir.constData() + wire::kHeaderSize, wire::kImgBytes);
        m_rgb.append(rgb);
        m_ir.append(ir);
        m_mix.append(mix);
    }
    // Remote enrollment keeps five moments of the same motion.
    for (int n = 0; n < wire::kRemoteImages; ++n) {
        // Spreads the picks evenly over the motion: with five images, frames 0, 4, 9, 14 and 19.
        const int frame = n * kFrames / wire::kRemoteImages;
        QByteArray pair = replyFrame(1 + wire::kMixBytes);
        // Unlike the image replies above, this frame has a status byte between header and images,
        // so the images start at kMinFrame.
        pair[wire::kHeaderSize] = char(wire::StatusOk);
        std::memcpy(pair.data() + wire::kMinFrame, m_mix[frame].constData() + wire::kHeaderSize,
            wire::kMixBytes);
        m_remote.append(pair);
    }
}

} // namespace sim
