// A short scripted session against a terminal (the simulator in the
// dissector test): one command of each reply form. Prints the name of each
// command it sent, in order, for the test to compare with what tshark decodes.

#include "link/CmdClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const quint16 port = quint16(QByteArray(argv[1]).toUInt());
    CmdClient c;
    if (!c.connectDevice("127.0.0.1", port))
        return 1;
    std::vector<char> doc(wire::kUserListCapacity);
    std::vector<uchar> img(wire::kImgBytes), img2(wire::kImgBytes);
    quint32 len = 0;
    quint8 mode = 0;
    quint16 dist = 0;
    UserRecord u;
    u.id = 4242;
    u.name = "Dissector";
    struct Step
    {
        const char* name;
        bool ok;
    };
    const std::vector<Step> steps = {
        { "getMode", c.getMode(&mode) },
        { "setMode", c.setMode(wire::ModeLocalRecognition) },
        { "getTofDist", c.getTofDist(&dist) },
        { "getSysInfo", c.getSysInfo(doc.data(), &len, wire::kDocCapacity) },
        { "addUser", c.addUser(u) },
        { "getUserList", c.getUserList(doc.data(), &len, int(doc.size())) },
        { "delUser", c.delUser(4242) },
        { "getRgbImg", c.getRgbImg(img.data()) },
        { "getMixImg", c.getMixImg(img.data(), img2.data()) },
        { "delQrByNote", c.delQrByNote("nobody") },
        { "getQrList", c.getQrList(doc.data(), &len, wire::kQrListCapacity) },
    };
    for (const Step& s : steps)
        std::printf("%s\n", s.name);
    // A reply that came late still reaches the capture before the connection ends.
    QElapsedTimer linger;
    linger.start();
    while (linger.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    c.disconnectDevice();
    return 0;
}
