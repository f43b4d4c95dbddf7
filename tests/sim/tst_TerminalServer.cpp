// The simulator through the tool's own command client: one round trip per
// command family against an in-process server.

#include "ServerFixture.h"

#include <QtTest>

#include <algorithm>
#include <vector>

using namespace simtest;

// Drives the simulator over a TCP connection with the command client and compares what the client
// reports with what the server holds. Results are read from return values, from reply buffers,
// from the last hint line and, where the protocol doesn't show enough, from the server's model
// directly. Each test gets a new server and client, so it may delete users and records freely.
// lastHint() gives only the newest line, so it has to be read right after the call that failed.
// Work that takes time is awaited with the QTRY macros, which keep the event loop running.
class tst_TerminalServer : public QObject, protected simtest::ServerFixture
{
    Q_OBJECT

private slots:
    void init() { startServer(); }
    void cleanup() { stopServer(); }

    void users();
    void enrollment();
    void workMode();
    void documents_data();
    void documents();
    void systemCommands();
    void recordsInPages();
    void recordFilesAndDeletion();
    void qrCodes();
    void imagesMove();
    void remoteEnrollment();
};

void tst_TerminalServer::users()
{
    UserRecord u;
    u.id = 10;
    u.card = 4242;
    u.name = "Zoë Example";
    u.department = "QA";
    QVERIFY(m_client->addUser(u));
    QVERIFY(!m_client->addUser(u));
    QCOMPARE(lastHint(), QStringLiteral("User ID exists."));

    quint32 free = 0;
    QVERIFY(m_client->getEmptyUID(&free));
    // The lowest unused ID, not the one after the highest: 1, 2, 3 and 10 are taken, so 4 is free.
    QCOMPARE(free, 4u);

    std::vector<char> buffer(wire::kUserListCapacity);
    quint32 length = 0;
    QVERIFY(m_client->getUserList(buffer.data(), &length, int(buffer.size())));
    const Json::Value list = parsed(buffer, length)["user_list"];
    QCOMPARE(list.size(), 4u);
    // Three users come with the fixture, so the added one is the fourth entry, index 3.
    const Json::Value& added = list[3];
    QCOMPARE(added["id"].asUInt(), 10u);
    QCOMPARE(added["card_id"].asUInt(), 4242u);
    QCOMPARE(QString::fromStdString(added["user_name"].asString()), QStringLiteral("Zoë Example"));
    QCOMPARE(added["vein_cnt"].asInt() + added["print_cnt"].asInt(), 0);

    const QByteArray features(wire::kFeatureBytes, '\x5a');
    QVERIFY(m_client->importFeature(10, 0, features.constData(), features.size()));
    QCOMPARE(m_server->model().user(10)->features, features);
    // The same call with 100 bytes instead of a full feature block is refused, so the size is
    // checked and not just the user.
    QVERIFY(!m_client->importFeature(10, 0, features.constData(), 100));
    QCOMPARE(lastHint(), QStringLiteral("Wrong parameter."));
    // Clearing the features leaves the user in place, which is why delUser() below still succeeds
    // once.
    QVERIFY(m_client->clearUserFeat(10));
    QCOMPARE(m_server->model().user(10)->veinCount, 0);

    QVERIFY(m_client->delUser(10));
    QVERIFY(!m_client->delUser(10));
    QCOMPARE(lastHint(), QStringLiteral("User doesn't exist."));
    QVERIFY(!m_client->clearUserFeat(10));
    QCOMPARE(lastHint(), QStringLiteral("User doesn't exist."));
    QCOMPARE(userIds(), (QList<QByteArray> { "1", "2", "3" }));
    QVERIFY(m_client->clearUser());
    // An empty list is a real answer here, because userIds() returns "failed" when the command
    // itself fails.
    QCOMPARE(userIds(), QList<QByteArray>());
}

void tst_TerminalServer::enrollment()
{
    QVERIFY(!m_client->enrollPalm(99));
    QCOMPARE(lastHint(), QStringLiteral("User ID doesn't exist."));
    // The user may already have features, so the test compares with this count and not with a
    // fixed number.
    const int before = m_server->model().user(2)->veinCount;
    // The call returns once the enrollment has started. The checks up to the refused deletion rely
    // on it still running, which the fixture sets to 300 ms.
    QVERIFY(m_client->enrollPalm(2));
    quint8 mode = 0;
    QVERIFY(m_client->getMode(&mode));
    QCOMPARE(mode, quint8(wire::ModeEnroll));
    QVERIFY(!m_client->enrollPalm(3));
    QCOMPARE(lastHint(), QStringLiteral("The device is busy."));
    QVERIFY(!m_client->delUser(2));
    QCOMPARE(lastHint(), QStringLiteral("The device is processing tasks, the deletion is failed."));

    // The count rises only when the enrollment ends, and the terminal then goes back to the empty
    // mode by itself.
    QTRY_COMPARE(m_server->model().user(2)->veinCount, before + 1);
    QVERIFY(m_client->getMode(&mode));
    QCOMPARE(mode, quint8(wire::ModeEmpty));

    // Enrolling until the user's buffer is full.
    while (m_server->model().user(2)->veinCount < sim::TerminalModel::kMaxFeaturesPerKind) {
        // Each round waits for its own feature to be counted, since a new enrollment during a
        // running one is refused as busy.
        const int n = m_server->model().user(2)->veinCount;
        QVERIFY(m_client->enrollPalm(2));
        QTRY_COMPARE(m_server->model().user(2)->veinCount, n + 1);
    }
    // With the limit reached, the refusal comes at the start and no enrollment begins.
    QVERIFY(!m_client->enrollPalm(2));
    QCOMPARE(lastHint(), QStringLiteral("The current user feature buffer is full."));
}

void tst_TerminalServer::workMode()
{
    // Starts with a value that none of the comparisons expects, so a getMode() that writes nothing
    // can't pass.
    quint8 mode = 0xFF;
    QVERIFY(m_client->setMode(wire::ModeLocalRecognition));
    QVERIFY(m_client->getMode(&mode));
    QCOMPARE(mode, quint8(wire::ModeLocalRecognition));
    // The number in the hint is the status byte of the refusal.
    QVERIFY(!m_client->setMode(7));
    QCOMPARE(lastHint(), QStringLiteral("Mode set failed: 2"));
    QVERIFY(m_client->setMode(wire::ModeEmpty));
    QVERIFY(m_client->getMode(&mode));
    QCOMPARE(mode, quint8(wire::ModeEmpty));
}

void tst_TerminalServer::documents_data()
{
    QTest::addColumn<bool>("output");
    QTest::newRow("output configuration") << true;
    QTest::newRow("vendor configuration") << false;
}

void tst_TerminalServer::documents()
{
    QFETCH(bool, output);
    // These two lambdas choose the client call by row, so both documents go through the same
    // steps.
    auto get = [&](std::vector<char>* buffer, quint32* length) {
        return output ? m_client->getOutputCfg(buffer->data(), length, int(buffer->size()))
                      : m_client->getVendorCfg(buffer->data(), length, int(buffer->size()));
    };
    auto set = [&](const QByteArray& doc) {
        return output ? m_client->setOutputCfg(doc.constData(), quint32(doc.size()))
                      : m_client->setVendorCfg(doc.constData(), quint32(doc.size()));
    };

    std::vector<char> buffer(wire::kDocCapacity);
    quint32 length = 0;
    QVERIFY(get(&buffer, &length));
    const Json::Value root = parsed(buffer, length);
    const char* const blocks[] = { "data block", "recg info block", "cfg output block" };
    const char* const vendorBlocks[] = { "dev info", "work param" };
    if (output) {
        for (const char* b : blocks)
            QVERIFY2(root[b].isObject(), b);
        // Counts the entries of the three blocks together, so a setting that is lost or added in
        // any of them changes the sum.
        QCOMPARE(root["data block"].size() + root["recg info block"].size()
                + root["cfg output block"].size(),
            24u);
    } else {
        for (const char* b : vendorBlocks)
            QVERIFY2(root[b].isObject(), b);
        QCOMPARE(root["dev info"].size() + root["work param"].size(), 11u);
    }

    // Stored as sent, byte for byte.
    const QByteArray doc = "{\"data block\" : {\"sys mode\" : 10}, \"note\" : \"ü\"}";
    // The spaces before the colons and the non-ASCII letter would show any parsing and rewriting.
    // Both rows send this text, so the vendor configuration too accepts a document without its
    // usual blocks.
    QVERIFY(set(doc));
    QVERIFY(get(&buffer, &length));
    QCOMPARE(QByteArray(buffer.data(), int(length)), doc);

    QVERIFY(!set("not json"));
    QCOMPARE(lastHint(), QStringLiteral("Unknown error."));
    // The refused text must not have replaced the stored document.
    QVERIFY(get(&buffer, &length));
    QCOMPARE(QByteArray(buffer.data(), int(length)), doc);
}

void tst_TerminalServer::systemCommands()
{
    // Only the first 15 characters count: "SN-" and ten digits make 13, so "AB" is the last part
    // kept.
    QVERIFY(m_client->setSerial("SN-0123456789ABCDEF", 15));
    std::vector<char> buffer(wire::kDocCapacity);
    quint32 length = 0;
    QVERIFY(m_client->getSysInfo(buffer.data(), &length));
    const Json::Value info = parsed(buffer, length);
    QCOMPARE(
        QString::fromStdString(info["dev_serial"].asString()), QStringLiteral("SN-0123456789AB"));
    for (const char* m : { "dev_name", "fw_version", "vein_alg_version", "print_alg_version",
             "qrcode_alg_version", "mac_address" })
        QVERIFY2(info[m].isString(), m);
    QVERIFY(info["max_user_num"].isUInt());
    QVERIFY(info["max_record_num"].isUInt());

    // The first byte counts years from 1970: 53 gives 2023.
    const quint8 clock[6] = { 53, 6, 15, 10, 30, 0 }; // 2023-06-15 10:30:00
    QVERIFY(m_client->setRtc(clock));
    quint8 read[6] = {};
    QVERIFY(m_client->getRtc(read));
    // Only year, month, day and hour are compared, because the clock may run on between the two
    // calls. Starting at half past keeps the hour from changing meanwhile.
    QCOMPARE(QByteArray(reinterpret_cast<char*>(read), 4), QByteArray("\x35\x06\x0f\x0a", 4));
    // 30 February: each number is possible by itself, so only a check of the whole date can refuse
    // it.
    const quint8 badClock[6] = { 53, 2, 30, 10, 0, 0 };
    QVERIFY(!m_client->setRtc(badClock));
    QCOMPARE(lastHint(), QStringLiteral("Fail to set RTC time：2"));

    // A negative value shows that the sign survives the trip. The 200 set afterwards replaces it;
    // adding the two would give 100.
    QVERIFY(m_client->calibTofBias(-100));
    qint32 bias = 0;
    QVERIFY(m_client->getTofBias(&bias));
    QCOMPARE(bias, -100);
    QVERIFY(m_client->calibTofBias(200));
    QVERIFY(m_client->getTofBias(&bias));
    QCOMPARE(bias, 200);

    QSet<quint16> heights;
    for (int i = 0; i < 6; ++i) {
        quint16 d = 0;
        QVERIFY(m_client->getTofDist(&d));
        QVERIFY2(d > 200 && d < 500, qPrintable(QString::number(d)));
        heights.insert(d);
    }
    // The distance has to vary between readings, so six of them must give at least two different
    // values.
    QVERIFY(heights.size() > 1);

    // A mode other than the empty one is set first, so that the reboot has something to reset.
    QVERIFY(m_client->setMode(wire::ModeLocalRecognition));
    QVERIFY(m_client->reboot());
    QCOMPARE(m_server->model().mode(), quint8(wire::ModeEmpty));
    QCOMPARE(m_server->model().reboots(), 1);
}

void tst_TerminalServer::recordsInPages()
{
    std::vector<char> buffer(wire::kRecordPageCapacity);
    quint32 count = 0, bytes = 0, start = 0, total = 0;
    QSet<QByteArray> kinds;
    // Empty sorts before any time, so the first record passes. The variable lives outside the loop
    // so that the order is also checked from one page to the next.
    QByteArray lastTime;
    do {
        QVERIFY(m_client->readRecord(
            2024, 3, buffer.data(), int(buffer.size()), start, &count, &bytes));
        QCOMPARE(bytes, count * quint32(wire::kRecordSize));
        for (quint32 i = 0; i < count; ++i) {
            // Records lie back to back in the page, so record i starts at i times the record size.
            const auto* r = reinterpret_cast<const quint8*>(buffer.data()) + i * wire::kRecordSize;
            kinds.insert(QByteArray::number(r[wire::kRecordKindOffset]));
            QVERIFY(
                !wire::textField(r + wire::kRecordText1Offset, wire::kRecordText1Width).isEmpty());
            QVERIFY(
                !wire::textField(r + wire::kRecordText3Offset, wire::kRecordText3Width).isEmpty());
            QVERIFY(
                !wire::textField(r + wire::kRecordText4Offset, wire::kRecordText4Width).isEmpty());
            const QByteArray time
                = wire::textField(r + wire::kRecordText2Offset, wire::kRecordText2Width);
            QVERIFY2(time.startsWith("03-"), time.constData());
            QVERIFY2(time >= lastTime, time.constData()); // in time order
            lastTime = time;
        }
        total += count;
        // Moves on by a full page even after a short one, which is harmless because a short page
        // ends the loop. The 3500 records come as 3000 and then 500.
        start += quint32(wire::kRecordPageMax);
    } while (count == quint32(wire::kRecordPageMax));
    QCOMPARE(total, quint32(kRecordsPerMonth));
    QCOMPARE(kinds, (QSet<QByteArray> { "0", "1" }));

    // Months outside the range hold nothing; a month that is not one is refused.
    QVERIFY(m_client->readRecord(2024, 6, buffer.data(), int(buffer.size()), 0, &count));
    QCOMPARE(count, 0u);
    QVERIFY(m_client->readRecord(2021, 4, buffer.data(), int(buffer.size()), 0, &count));
    QCOMPARE(count, 0u);
    QVERIFY(m_client->readRecord(2021, 5, buffer.data(), int(buffer.size()), 0, &count));
    // The oldest month in range. Its 3500 records don't fit, so one call returns just a full page.
    QCOMPARE(count, 3000u);
    QVERIFY(!m_client->readRecord(2024, 13, buffer.data(), int(buffer.size()), 0, &count));
    QCOMPARE(lastHint(), QStringLiteral("Unknown error: 2"));
}

void tst_TerminalServer::recordFilesAndDeletion()
{
    std::vector<char> buffer(wire::kRecordFilesCapacity);
    qint32 length = 0;
    QVERIFY(m_client->getRecordFiles(buffer.data(), &length, int(buffer.size())));
    Json::Value files = parsed(buffer, quint32(length))["record_files"];
    // May 2021 to May 2024, both included: 36 months and one more.
    QCOMPARE(files.size(), 37u);

    QVERIFY(m_client->delRecord(2024, 3));
    std::vector<char> page(wire::kRecordPageCapacity);
    // Starts at 1 so that the zero below must have been written by the call.
    quint32 count = 1;
    QVERIFY(m_client->readRecord(2024, 3, page.data(), int(page.size()), 0, &count));
    QCOMPARE(count, 0u);
    QVERIFY(m_client->getRecordFiles(buffer.data(), &length, int(buffer.size())));
    QCOMPARE(parsed(buffer, quint32(length))["record_files"].size(), 36u);

    QVERIFY(m_client->clearRecord());
    QVERIFY(m_client->getRecordFiles(buffer.data(), &length, int(buffer.size())));
    files = parsed(buffer, quint32(length))["record_files"];
    // Checked before the size, because a missing key would give a null value whose size is also 0.
    QVERIFY(files.isArray());
    QCOMPARE(files.size(), 0u);
}

void tst_TerminalServer::qrCodes()
{
    wire::QrEntry e;
    e.note = "front door";
    e.data = QByteArray(40, 'q');
    // The year takes two bytes, century first: 20, 23 is 2023. Month, day, hour, minute and second
    // follow.
    const quint8 from[7] = { 20, 23, 3, 5, 8, 9, 10 }, until[7] = { 20, 24, 1, 1, 0, 0, 0 };
    std::copy(from, from + 7, e.validFrom);
    std::copy(until, until + 7, e.validUntil);
    QVERIFY(m_client->addQrCode(e));
    // The hint names the data as the duplicate, so the second entry below gets other data as well
    // as another note.
    QVERIFY(!m_client->addQrCode(e));
    QCOMPARE(lastHint(), QStringLiteral("Duplicate QR code data."));
    wire::QrEntry second = e;
    second.note = "back door";
    second.data = "short";
    QVERIFY(m_client->addQrCode(second));
    wire::QrEntry backwards = second;
    // New data rules out the duplicate check, which leaves the swapped dates as the only reason
    // for refusal: valid from 2024 until 2023.
    backwards.data = "other";
    std::copy(until, until + 7, backwards.validFrom);
    std::copy(from, from + 7, backwards.validUntil);
    QVERIFY(!m_client->addQrCode(backwards));
    QCOMPARE(lastHint(), QStringLiteral("Wrong parameter."));

    std::vector<char> buffer(wire::kQrListCapacity);
    quint32 length = 0;
    QVERIFY(m_client->getQrList(buffer.data(), &length, int(buffer.size())));
    const Json::Value list = parsed(buffer, length)["qrcode data"];
    // Two of the four attempts were accepted; the refused ones must leave no entry.
    QCOMPARE(list.size(), 2u);
    QCOMPARE(QString::fromStdString(list[0]["name"].asString()), QStringLiteral("front door"));
    QCOMPARE(
        QString::fromStdString(list[0]["st"].asString()), QStringLiteral("2023-03-05 08:09:10"));
    QCOMPARE(
        QString::fromStdString(list[0]["et"].asString()), QStringLiteral("2024-01-01 00:00:00"));
    QCOMPARE(QByteArray::fromStdString(list[0]["QR"].asString()), e.data);

    QVERIFY(!m_client->delQrByNote("no such note"));
    QCOMPARE(lastHint(), QStringLiteral("QR code doesn't exist."));
    QVERIFY(m_client->delQrByNote("front door"));
    QVERIFY(m_client->delQrByData("short"));
    QVERIFY(!m_client->delQrByData("short"));
    QCOMPARE(lastHint(), QStringLiteral("QR code doesn't exist."));
    QCOMPARE(m_server->model().qrCount(), 0);
    // The same entry was refused as a duplicate before; once deleted, its data may be used again.
    QVERIFY(m_client->addQrCode(e));
    QVERIFY(m_client->clearQrCode());
    QCOMPARE(m_server->model().qrCount(), 0);
}

void tst_TerminalServer::imagesMove()
{
    std::vector<uchar> a(wire::kImgBytes), b(wire::kImgBytes), rgb(wire::kImgBytes),
        ir(wire::kImgBytes);
    QVERIFY(m_client->getRgbImg(a.data()));
    QVERIFY(m_client->getRgbImg(b.data()));
    // Two pictures taken one after the other must differ, as those of a live camera would.
    QVERIFY(a != b);
    QVERIFY(m_client->getIrImg(a.data()));
    QVERIFY(m_client->getMixImg(rgb.data(), ir.data()));
    QVERIFY(rgb != ir);
    // Here a holds the earlier infrared image, so this compares two infrared images taken at
    // different times.
    QVERIFY(ir != a);
    // A hand on a dark background: both bright and dark areas in each image.
    for (const auto* img : { &rgb, &ir }) {
        const auto [lo, hi] = std::minmax_element(img->begin(), img->end());
        QVERIFY(*lo < 50);
        QVERIFY(*hi > 150);
    }
    // Exactly the announced size: the next command is not disturbed.
    quint8 mode = 0xFF;
    QVERIFY(m_client->getMode(&mode));
    QCOMPARE(mode, quint8(wire::ModeEmpty));
}

void tst_TerminalServer::remoteEnrollment()
{
    std::vector<uchar> pair(wire::kMixBytes);
    // Nothing has been captured yet, so even the first image is refused.
    QVERIFY(!m_client->getRemoteEnrollImg(pair.data(), int(pair.size()), 255, 0));
    QCOMPARE(lastHint(), QStringLiteral("Wrong parameter."));
    QVERIFY(m_client->remoteEnroll(255));
    QCOMPARE(m_server->model().mode(), quint8(wire::ModeRemoteEnroll));
    // The images are asked for only after the terminal has left the remote enrollment mode by
    // itself.
    QTRY_COMPARE(m_server->model().mode(), quint8(wire::ModeEmpty));

    std::vector<uchar> first;
    for (quint8 n = 0; n < wire::kRemoteImages; ++n) {
        QVERIFY(m_client->getRemoteEnrollImg(pair.data(), int(pair.size()), 255, n));
        // The first pair is kept and each later one compared with it, so a server that repeats one
        // picture for all numbers fails.
        if (n == 0)
            first = pair;
        else
            QVERIFY(pair != first);
    }
    // Number 5 lies past the last image, so it is refused even though the enrollment has finished.
    QVERIFY(!m_client->getRemoteEnrollImg(pair.data(), int(pair.size()), 255, 5));
    std::vector<uchar> feat(wire::kImgBytes);
    QVERIFY(m_client->getRemoteEnrollFeat(feat.data(), int(feat.size()), 255));
    // The buffer starts out as zeros, so one non-zero byte in the feature part shows that data
    // arrived.
    QVERIFY(
        std::any_of(feat.begin(), feat.begin() + wire::kFeatureBytes, [](uchar c) { return c; }));
}

QTEST_MAIN(tst_TerminalServer)
#include "tst_TerminalServer.moc"
