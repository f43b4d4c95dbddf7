// The QR-code commands of manovactl (QrCommands.h).

#include "tools/manovactl/QrCommands.h"

#include "documents/QrDoc.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/Output.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

namespace ctl {

// Prints the terminal's QR codes as tab-separated rows, or with --json as one array. Entries the
// reader could not make out are left out of both forms without a message. An empty list prints []
// with --json and nothing otherwise.
int qrList(Call& c)
{
    QByteArray doc;
    if (const int e = fetchDocument(c, &CmdClient::getQrList, &doc))
        return e;
    const documents::qr::QrList list = documents::qr::readQrList(doc.constData(), doc.size());
    if (list.result != documents::listdoc::Result::Ok)
        return c.session.fail(QStringLiteral("manovactl: the QR list is not a JSON object"));
    const bool json = c.options.isSet(QStringLiteral("json"));
    QJsonArray entries;
    for (const documents::qr::QrList::Entry& e : list.entries) {
        if (!e.ok)
            continue;
        // QJsonObject sorts its members by name, so they come out as QR, et, name, st whatever the
        // order written here.
        if (json)
            entries.append(
                QJsonObject { { "name", e.name }, { "st", e.st }, { "et", e.et }, { "QR", e.qr } });
        else
            printLine(QStringLiteral("%1\t%2\t%3\t%4").arg(e.name, e.st, e.et, e.qr));
    }
    if (json)
        printJson(entries);
    return Done;
}

int qrAdd(Call& c)
{
    // Without --from and --until a code is valid from this moment to the last second of 2099, in
    // this machine's local time. Each option replaces only its own end of the period.
    QDateTime from = QDateTime::currentDateTime();
    QDateTime until(QDate(2099, 12, 31), QTime(23, 59, 59));
    if (c.options.isSet(QStringLiteral("from"))
        && !timeArg(c.options.value(QStringLiteral("from")), &from))
        return Usage;
    if (c.options.isSet(QStringLiteral("until"))
        && !timeArg(c.options.value(QStringLiteral("until")), &until))
        return Usage;
    // The entry is checked in full before a client is asked for, so a bad note, text or period
    // ends as a usage error with nothing sent. b.entry is used only after Check::Ok; a new Check
    // value needs a case of its own below, or it would fall through to the sending.
    const documents::qr::Built b
        = documents::qr::buildEntry(c.options.value(QStringLiteral("note")),
            c.options.value(QStringLiteral("data")), from, until);
    switch (b.check) {
    case documents::qr::Check::EmptyNote:
        return usage(QStringLiteral("--note is needed"));
    case documents::qr::Check::NoteTooLong:
        return usage(QStringLiteral("the note takes at most %1 bytes in UTF-8")
                         .arg(documents::qr::kNoteMaxBytes));
    case documents::qr::Check::EmptyData:
        return usage(QStringLiteral("--data is needed"));
    case documents::qr::Check::DataTooLong:
        return usage(QStringLiteral("the data take at most %1 bytes in UTF-8")
                         .arg(documents::qr::kDataMaxBytes));
    case documents::qr::Check::BadPeriod:
        return usage(QStringLiteral("--from must be earlier than --until"));
    case documents::qr::Check::Ok:
        break;
    }
    return simple(c, [&](CmdClient& client) { return client.addQrCode(b.entry); });
}

int qrRemove(Call& c)
{
    const bool byNote = c.options.isSet(QStringLiteral("note"));
    // Equal means both options or neither: true == true and false == false are refused, while
    // --note alone compares true with false and goes on. From here on byNote alone says which
    // option holds the key.
    if (byNote == c.options.isSet(QStringLiteral("data")))
        return usage(QStringLiteral("give either --note or --data"));
    const QByteArray key
        = c.options.value(byNote ? QStringLiteral("note") : QStringLiteral("data")).toUtf8();
    // The limit counts UTF-8 bytes, not characters, so an "é" takes two. The key is passed on as a
    // bare pointer without its length, so a NUL inside would end it early: "ab", NUL, "c" would be
    // read as "ab" and could name another code. Such a key is refused with the same message.
    if (key.size() > wire::kQrKeyField || key.contains('\0'))
        return usage(
            QStringLiteral("the key takes at most %1 bytes in UTF-8").arg(wire::kQrKeyField));
    return simple(c, [&](CmdClient& client) {
        return byNote ? client.delQrByNote(key.constData()) : client.delQrByData(key.constData());
    });
}

// Reads no argument and no option; the exit code is what simple makes of the one call.
int qrClear(Call& c)
{
    return simple(c, [](CmdClient& l) { return l.clearQrCode(); });
}

} // namespace ctl
