// The configuration commands of manovactl (ConfigCommands.h).

#include "tools/manovactl/ConfigCommands.h"

#include "documents/JsonDoc.h"
#include "documents/OutputCfgDoc.h"
#include "documents/SysInfoDoc.h"
#include "documents/VendorCfgDoc.h"
#include "tools/manovactl/CommandCall.h"
#include "tools/manovactl/FileArgs.h"
#include "tools/manovactl/Output.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace ctl {

namespace {

// Binds one kind of configuration to the client calls that move it and to the check that
// recognises it, so configGet and configSet run the same code for both kinds.
struct Document
{
    bool (CmdClient::*get)(char*, quint32*, int);
    bool (CmdClient::*set)(const char*, quint32);
    // The first of its blocks that a document lacks; empty for one of this kind.
    QString (*missingBlock)(const char*, qsizetype);
    const char* name;
    // Lets configSet look up the other kind and tell whether the file at hand belongs to it.
    const char* other; // the other kind's name
};

// Looks the kind up by exact, case-sensitive name. Any other text, an empty one included, is
// reported through usage() and leaves *out unset, so a caller must return before it touches the
// Document.
bool documentArg(const QString& name, Document* out)
{
    if (name == QLatin1String("output")) {
        *out = { &CmdClient::getOutputCfg, &CmdClient::setOutputCfg,
            documents::outputcfg::missingBlock, "output", "vendor" };
        return true;
    }
    if (name == QLatin1String("vendor")) {
        *out = { &CmdClient::getVendorCfg, &CmdClient::setVendorCfg,
            documents::vendorcfg::missingBlock, "vendor", "output" };
        return true;
    }
    usage(QStringLiteral("unknown configuration \"%1\": output or vendor").arg(name));
    return false;
}

} // namespace

int sysInfo(Call& c)
{
    QByteArray doc;
    if (const int e = fetchDocument(c, &CmdClient::getSysInfo, &doc))
        return e;
    if (c.options.isSet(QStringLiteral("json"))) {
        // The document as the terminal sent it, once it is known to be JSON.
        Json::Value root;
        QString error;
        // The parse is only a test: root is dropped and the received bytes are printed, so member
        // order and spacing stay as they came.
        if (!documents::jsondoc::parse(doc.constData(), doc.size(), &root, &error))
            return c.session.fail(
                QStringLiteral("manovactl: the system information is not JSON: %1").arg(error));
        writeStdout(doc + '\n');
        return Done;
    }
    const documents::sysinfo::Read r = documents::sysinfo::read(doc.constData(), doc.size());
    if (!r.parsed)
        return c.session.fail(r.lines.join(QLatin1Char('\n')));
    // The members shown, name and value; the lines about skipped ones go to
    // standard error.
    for (const QString& line : r.skipped)
        message(line);
    // One member a line with a tab between name and value, which a script can split on.
    for (const documents::sysinfo::Read::Item& i : r.items)
        printLine(i.member + QLatin1Char('\t') + i.value);
    return Done;
}

int configGet(Call& c)
{
    Document d;
    if (!documentArg(c.args.value(0), &d))
        return Usage;
    const QString path = c.options.value(QStringLiteral("output"));
    // Checked before the fetch, so a target that cannot be written ends the command before it asks
    // the terminal. Without the option the check is skipped, because checkOutput refuses an empty
    // path.
    if (!path.isEmpty() && !checkOutput(path))
        return Usage;
    QByteArray doc;
    if (const int e = fetchDocument(c, d.get, &doc))
        return e;
    // Exactly as the terminal sent it, as the window saves it.
    return writeOut(c, doc);
}

int configSet(Call& c)
{
    Document d;
    if (!documentArg(c.args.value(0), &d))
        return Usage;
    QByteArray doc;
    // The read stops one byte past the limit, so a file that is too long arrives with kMaxPayload
    // + 1 bytes and is caught by the size test below.
    if (!readInput(c.args.value(1), wire::kMaxPayload, &doc))
        return Usage;
    if (doc.size() > wire::kMaxPayload)
        return usage(QStringLiteral("%1 is larger than the %2 bytes a request carries")
                         .arg(c.args.value(1))
                         .arg(wire::kMaxPayload));
    Json::Value root;
    QString error;
    // An array or a bare number parses without an error but is no configuration; the error text is
    // then empty and the message ends after "JSON object".
    if (!documents::jsondoc::parse(doc.constData(), doc.size(), &root, &error) || !root.isObject())
        return usage(QStringLiteral("%1 is not a JSON object%2")
                         .arg(c.args.value(1), error.isEmpty() ? QString() : ": " + error));
    // A backup of the other document would replace this one's settings.
    const QString missing = d.missingBlock(doc.constData(), doc.size());
    // --force lifts only this test; the size and JSON object checks above hold with it too.
    if (!missing.isEmpty() && !c.options.isSet(QStringLiteral("force"))) {
        Document other;
        // The result needs no check: d.other is "output" or "vendor", both of which documentArg
        // knows.
        documentArg(QLatin1String(d.other), &other);
        // True only when the file has all the blocks of the other kind. It changes the wording of
        // the message, not the outcome.
        const bool swapped = other.missingBlock(doc.constData(), doc.size()).isEmpty();
        return usage(QStringLiteral("%1 does not hold the %2 configuration: it has no \"%3\" "
                                    "block%4; --force sends it anyway")
                         .arg(c.args.value(1), QLatin1String(d.name), missing,
                             swapped ? QStringLiteral(" (it is the %1 configuration)")
                                           .arg(QLatin1String(d.other))
                                     : QString()));
    }
    return simple(c,
        [&](CmdClient& client) { return (client.*d.set)(doc.constData(), quint32(doc.size())); });
}

int serialSet(Call& c)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{15}$"));
    const QString serial = c.args.value(0);
    if (!form.match(serial).hasMatch())
        return usage(
            QStringLiteral("bad serial number \"%1\": 15 ASCII letters and digits").arg(serial));
    // ASCII letters and digits take one byte each in Latin-1, so the conversion loses nothing.
    const QByteArray bytes = serial.toLatin1();
    return simple(c,
        [&](CmdClient& client) { return client.setSerial(bytes.constData(), wire::kSerialBytes); });
}

int reboot(Call& c)
{
    return simple(c, [](CmdClient& l) { return l.reboot(); });
}

} // namespace ctl
