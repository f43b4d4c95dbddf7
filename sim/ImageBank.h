#pragma once

// The simulated cameras: a few dozen frames of a hand that moves above the
// terminal, computed once per process and kept as complete reply frames, so
// that serving an image is handing out a shared QByteArray.

#include <QByteArray>
#include <QVector>

namespace sim {

class ImageBank
{
public:
    static constexpr int kFrames = 24;

    // Built on first use; every model of the process shares it.
    static const ImageBank& shared();

    // Reply frames for commands 0x01 (palmprint), 0x02 (palm vein) and 0x03
    // (both): header, then the image bytes.
    const QByteArray& rgbReply(int frame) const { return m_rgb[frame]; }
    const QByteArray& irReply(int frame) const { return m_ir[frame]; }
    const QByteArray& mixReply(int frame) const { return m_mix[frame]; }
    // Palm height above the sensor in this frame, before the correction.
    quint16 distance(int frame) const { return m_distance[frame]; }

    // The image bytes of a frame, without the header.
    const char* rgb(int frame) const;
    const char* ir(int frame) const;

    // A status-0 reply frame holding image pair `n` (0..4) of a remote
    // enrollment: the palmprint then the palm vein image.
    const QByteArray& remotePairReply(int n) const { return m_remote[n]; }

private:
    ImageBank();

    QVector<QByteArray> m_rgb;
    QVector<QByteArray> m_ir;
    QVector<QByteArray> m_mix;
    QVector<QByteArray> m_remote;
    QVector<quint16> m_distance;
};

} // namespace sim
