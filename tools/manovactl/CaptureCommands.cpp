// The image capture of manovactl (CaptureCommands.h).

#include "tools/manovactl/CaptureCommands.h"

#include "files/RawImage.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/FileArgs.h"
#include "words/Words.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QImage>

#include <vector>

namespace ctl {

// Fetches one camera image over the session's link and writes it to a file. The kind, the format
// and the output path are checked before the link is asked for, so a mistake in the call costs no
// exchange with the terminal. Each kind then sets the image pointer, the width and the failure
// line, and the common end of the function writes the pixels raw or encodes them.
int captureImage(Call& c)
{
    const QString kind = c.args.value(0);
    const QString path = c.options.value(QStringLiteral("output"));
    if (kind != QLatin1String("palmprint") && kind != QLatin1String("vein")
        && kind != QLatin1String("joint"))
        return usage(QStringLiteral("unknown image \"%1\": palmprint, vein or joint").arg(kind));
    if (path.isEmpty())
        return usage(QStringLiteral("-o <file> is needed"));
    QString format = c.options.value(QStringLiteral("format"));
    // The file name decides when no format is given: "a.RAW" is saved raw, any other ending as
    // PNG.
    if (format.isEmpty())
        format = path.endsWith(QLatin1String(".raw"), Qt::CaseInsensitive) ? QStringLiteral("raw")
                                                                           : QStringLiteral("png");
    if (format != QLatin1String("png") && format != QLatin1String("raw"))
        return usage(QStringLiteral("unknown format \"%1\": png or raw").arg(format));
    if (!checkOutput(path))
        return Usage;
    CmdClient* client = c.session.link();
    if (!client)
        return NoLink;
    // The image pointer refers into these vectors without owning anything, so they have to live
    // until the file is written.
    std::vector<uchar> first(wire::kImgBytes), second(wire::kImgBytes), joint;
    const uchar* image = first.data();
    int width = wire::kImgWidth;
    bool ok = false;
    QString failLine; // the preview's line
    if (kind == QLatin1String("palmprint")) {
        ok = client->getRgbImg(first.data());
        failLine = QLatin1String(words::kPalmprintFailed);
    } else if (kind == QLatin1String("vein")) {
        ok = client->getIrImg(first.data());
        failLine = QLatin1String(words::kVeinFailed);
    } else {
        ok = client->getMixImg(first.data(), second.data());
        failLine = QLatin1String(words::kImageFailed);
        joint.resize(files::rawimage::kJointBytes);
        // Joined before ok is looked at: the buffers start zero-filled, so after a failed call
        // this still reads defined memory, and the result is dropped below.
        files::rawimage::join(first.data(), second.data(), joint.data());
        image = joint.data();
        width = files::rawimage::kJointWidth;
    }
    if (!ok)
        return c.session.fail(failLine);
    const qint64 size = qint64(width) * wire::kImgHeight;
    // fromRawData() does not copy, so the array is valid only as long as the vector behind the
    // image.
    if (format == QLatin1String("raw"))
        return writeOutput(
            path, QByteArray::fromRawData(reinterpret_cast<const char*>(image), int(size)));
    // Encoded in memory, so that the file is written whole like any other.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The fourth argument gives the bytes per line, since the rows are packed. Without it QImage
    // expects rows aligned to 4 bytes, so a width of 50 would be read in steps of 52 and the
    // picture would slant.
    if (!QImage(image, width, wire::kImgHeight, width, QImage::Format_Grayscale8)
             .save(&buffer, "PNG")) {
        message(QStringLiteral("manovactl: the image could not be encoded as PNG"));
        return Refused;
    }
    return writeOutput(path, png);
}

} // namespace ctl
