/*
 * Converts between configuration JSON and widget values, driven by a caller's member table.
 * Reading walks the table, finds each member in its block and passes it to a reader that checks it
 * by kind and files the value or a hint line in one shared result. Writing walks the same table
 * the other way and turns stored values back into JSON. Both directions key values by member name
 * alone, so a name must be unique across the blocks of a table.
 */
#include "documents/CfgDoc.h"

#include "documents/JsonDoc.h"

#include <QCoreApplication>

#include <json/value.h>

#include <cstring>

namespace documents::cfgdoc {

namespace {

// Looks the text up at run time; the literals are marked with QT_TRANSLATE_NOOP under the same
// context so that the translation tools find them.
QString tr(const char* text)
{
    return QCoreApplication::translate("CfgDoc", text);
}

// jsoncpp's asInt() rules without its exception: null 0, booleans 0 and 1,
// fractions cut toward zero, nothing outside the 32-bit signed range.
bool toInt(const Json::Value& v, int* out)
{
    // Asked first because asInt() throws on a value it cannot convert, such as an array or
    // 3000000000.
    if (!v.isConvertibleTo(Json::intValue))
        return false;
    *out = v.asInt();
    return true;
}

// asString() rules for the text members: null is empty, numbers and booleans
// give their JSON text, arrays and objects do not convert.
bool toText(const Json::Value& v, QString* out)
{
    if (v.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        // The length comes from the two pointers, so a zero byte inside the string does not cut it
        // short.
        v.getString(&begin, &end);
        *out = QString::fromUtf8(begin, int(end - begin));
        return true;
    }
    if (!v.isConvertibleTo(Json::stringValue))
        return false;
    *out = QString::fromStdString(v.asString());
    return true;
}

class Reader
{
public:
    explicit Reader(Read* result)
        : m_result(result)
    {
    }

    void member(const Member& m, const Json::Value& v)
    {
        switch (m.kind) {
        case Kind::Text:
        case Kind::String:
        case Kind::Address: {
            QString s;
            // A JSON number 5 becomes the text "5" for Text, but counts as a wrong type for String
            // and Address.
            const bool ok = m.kind == Kind::Text ? toText(v, &s) : v.isString() && toText(v, &s);
            if (!ok)
                return wrongType(m, true);
            m_result->values.texts.insert(m.name, s);
            return;
        }
        default:
            break;
        }
        int n = 0;
        if (!toInt(v, &n))
            return wrongType(m, false);
        // The unsigned copy lets one comparison refuse negatives as well: -1 becomes 4294967295,
        // above the limits of 0 to 4.
        const quint32 u = quint32(n);
        switch (m.kind) {
        case Kind::Switch:
            return accept(m, n == 0 ? 0 : 1);
        case Kind::Any:
            return accept(m, n);
        case Kind::SysMode:
            if (u <= 4)
                return accept(m, n);
            // Document value 10 becomes item index 5. A document value of 5 matches neither test
            // and ends at the message below.
            if (u == 10)
                return accept(m, 5);
            break;
        case Kind::Range:
            if (u >= m.lo && u <= m.hi)
                return accept(m, n);
            break;
        default:
            break;
        }
        // Reached only by SysMode and Range values that were refused. The member stays out of the
        // values, so a caller can tell it from an accepted 0.
        if (m.message)
            m_result->lines << tr(m.message);
    }

    void wrongType(const Member& m, bool text)
    {
        const char* line = text
            ? QT_TRANSLATE_NOOP(
                "CfgDoc", "The member \"%1\" of \"%2\" is not a text; it was skipped.")
            : QT_TRANSLATE_NOOP(
                "CfgDoc", "The member \"%1\" of \"%2\" is not a 32-bit integer; it was skipped.");
        m_result->lines << tr(line).arg(QString::fromUtf8(m.name), QString::fromUtf8(m.block));
    }

private:
    void accept(const Member& m, int n) { m_result->values.numbers.insert(m.name, n); }

    Read* m_result;
};

} // namespace

Read read(const Member* members, int count, const char* data, qsizetype size)
{
    Read result;
    Json::Value root;
    if (!documents::jsondoc::openObject(data, size, &root, tr("json parsing failed."),
            tr("The document is not a JSON object; nothing was read from it."), &result.parsed,
            &result.lines))
        return result;
    Reader reader(&result);
    const char* blockName = nullptr;
    const Json::Value* block = nullptr;
    for (int i = 0; i < count; ++i) {
        const Member& m = members[i];
        // The block is looked up only when its name changes from the previous row. Rows of one
        // block must therefore stay together in the table, or a faulty block would be reported
        // more than once.
        if (!blockName || std::strcmp(blockName, m.block) != 0) {
            blockName = m.block;
            // Points into the local root, which has to stay alive and unchanged until the loop
            // ends.
            block = documents::jsondoc::find(root, m.block);
            // A null block has no members; any other non-object is reported once.
            if (block && block->isNull()) {
                block = nullptr;
            } else if (block && !block->isObject()) {
                result.lines << tr("The block \"%1\" is not a JSON object; it was skipped.")
                                    .arg(QString::fromUtf8(m.block));
                block = nullptr;
            }
        }
        if (!block)
            continue;
        if (const Json::Value* v = documents::jsondoc::find(*block, m.name))
            reader.member(m, *v);
    }
    return result;
}

QString missingBlock(const Member* members, int count, const char* data, qsizetype size)
{
    Json::Value root;
    // Text that does not parse, or a root that is no object, makes the first row's block count as
    // missing.
    const bool object = documents::jsondoc::parse(data, size, &root) && root.isObject();
    for (int i = 0; i < count; ++i) {
        const Json::Value* block
            = object ? documents::jsondoc::find(root, members[i].block) : nullptr;
        if (!block || !block->isObject())
            return QString::fromUtf8(members[i].block);
    }
    return QString();
}

QByteArray write(
    const Member* members, int count, const Values& values, const QStringList& nullMembers)
{
    Json::Value root(Json::objectValue);
    for (int i = 0; i < count; ++i) {
        const Member& m = members[i];
        Json::Value& block = root[m.block];
        // Indexing a missing name creates it as null. Making it an object at once means that a
        // block appears in the output even when none of its members has a value, so missingBlock()
        // finds it.
        if (block.isNull())
            block = Json::Value(Json::objectValue);
        switch (m.kind) {
        case Kind::Text:
        case Kind::String:
        case Kind::Address: {
            const auto it = values.texts.constFind(m.name);
            // An address that fails the check is left out of the document rather than written as
            // empty text.
            if (it == values.texts.constEnd() || (m.kind == Kind::Address && !addressPasses(*it)))
                break;
            block[m.name] = it->toStdString();
            break;
        }
        default: {
            const auto it = values.numbers.constFind(m.name);
            if (it == values.numbers.constEnd())
                break;
            // The reverse of the reader's mapping: index 5 goes out as 10, and 0 to 4 go out
            // unchanged.
            block[m.name] = (m.kind == Kind::SysMode && *it == 5) ? 10 : *it;
            break;
        }
        }
    }
    // Runs after the blocks, so a name equal to a block's would replace that whole block with
    // null.
    for (const QString& name : nullMembers)
        root[name.toStdString()] = Json::Value();
    return documents::jsondoc::write(root);
}

bool addressPasses(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 4)
        return false;
    for (const QString& piece : pieces) {
        if (quint32(piece.toInt()) > 255)
            return false;
    }
    return true;
}

} // namespace documents::cfgdoc
