// The remote-enrollment commands of manovactl (RemoteEnrollCommands.h).

#include "tools/manovactl/RemoteEnrollCommands.h"

#include "documents/UserListDoc.h"
#include "files/RawImage.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/FileArgs.h"

#include <QCommandLineParser>
#include <QDir>

#include <vector>

namespace ctl {

namespace {

// The default goes in first, so a missing --id returns true with wire::kRemoteEnrollUserId still
// in place; a given one must be a number from 0 to kMaxUserId.
bool remoteIdArg(const Call& c, qint64* id)
{
    *id = wire::kRemoteEnrollUserId;
    return !c.options.isSet(QStringLiteral("id"))
        || numberArg(c.options.value(QStringLiteral("id")), "user ID", 0,
            documents::userlist::kMaxUserId, id);
}

} // namespace

int remoteStart(Call& c)
{
    qint64 id = 0;
    if (!remoteIdArg(c, &id))
        return Usage;
    return simple(c, [&](CmdClient& client) { return client.remoteEnroll(qint32(id)); });
}

int remoteFetch(Call& c)
{
    qint64 id = 0;
    if (!remoteIdArg(c, &id))
        return Usage;
    const QString dir = c.options.value(QStringLiteral("dir"));
    if (!QDir(dir).exists())
        return usage(QStringLiteral("no folder %1").arg(dir));
    QStringList names;
    // File names count from 1, while the requests below count images from 0: names[0] is
    // remote_img1.raw. The features' name goes last, where names.last() finds it.
    for (int number = 1; number <= wire::kRemoteImages; ++number)
        names << QStringLiteral("remote_img%1.raw").arg(number);
    names << QStringLiteral("remote_feat.bin");
    // Every output path is checked before link(), so a bad one ends the command before anything is
    // sent. A check-only session gets nullptr from link() and so runs these checks too.
    for (const QString& name : qAsConst(names)) {
        if (!checkOutput(QDir(dir).filePath(name)))
            return Usage;
    }
    CmdClient* client = c.session.link();
    if (!client)
        return NoLink;
    std::vector<uchar> received(files::rawimage::kJointBytes), joint(files::rawimage::kJointBytes);
    // fromRawData wraps the buffer without copying it, so the bytes must stay unchanged until
    // writeOutput is through with them.
    auto save = [&](const QString& name, const uchar* data, qint64 size) {
        return writeOutput(QDir(dir).filePath(name),
                   QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)))
            == Done;
    };
    // Each image is saved before the next is asked for; a failure halfway leaves the files already
    // written in the folder.
    for (int number = 0; number < wire::kRemoteImages; ++number) {
        if (!client->getRemoteEnrollImg(
                received.data(), files::rawimage::kJointBytes, qint32(id), quint8(number)))
            return c.session.fail();
        // The reply holds two parts, the second starting at kImgBytes; join makes the one image
        // that is saved from them.
        files::rawimage::join(received.data(), received.data() + wire::kImgBytes, joint.data());
        if (!save(names[number], joint.data(), files::rawimage::kJointBytes))
            return Refused;
    }
    // The image buffer is used again for the features, and just its first kFeatureBytes are
    // written.
    if (!client->getRemoteEnrollFeat(received.data(), wire::kImgBytes, quint32(id)))
        return c.session.fail();
    return save(names.last(), received.data(), wire::kFeatureBytes) ? Done : Refused;
}

} // namespace ctl
