/*
 * Wraps JsonCpp so that callers get return codes instead of exceptions when they parse or look up
 * members. The typed accessors all go through find() and then test the type before they touch
 * their output. The array and object accessors hand out pointers into the caller's tree, so that
 * tree must outlive them and stay unmodified.
 */
#include "documents/JsonDoc.h"

#include <json/reader.h>
#include <json/writer.h>

#include <QByteArray>

#include <exception>
#include <string>

namespace documents::jsondoc {

bool parse(const char* data, qsizetype size, Json::Value* root, QString* error)
{
    Json::Reader reader;
    // Parsing goes into a local value that is moved out only on success, so a failure leaves the
    // caller's root as it was.
    Json::Value value;
    bool ok = false;
    try {
        ok = reader.parse(data, data + size, value, false);
    } catch (const std::exception& e) {
        // The reader throws on pathological input (nesting too deep).
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    if (!ok) {
        if (error)
            *error = QString::fromStdString(reader.getFormattedErrorMessages()).trimmed();
        return false;
    }
    *root = std::move(value);
    return true;
}

const Json::Value* find(const Json::Value& object, const char* member)
{
    if (!object.isObject())
        return nullptr;
    // JsonCpp takes the key as a begin and end pointer, so the end is worked out from the
    // terminating zero.
    return object.find(member, member + std::char_traits<char>::length(member));
}

bool toInteger(const Json::Value& value, qint64* out)
{
    // Accepts 3 and also 3.0, since JsonCpp tests for a whole number in range; 3.5, true and "3"
    // are refused.
    if (!value.isInt64())
        return false;
    *out = value.asInt64();
    return true;
}

bool openObject(const char* data, qsizetype size, Json::Value* root, const QString& notJson,
    const QString& notObject, bool* parsed, QStringList* lines)
{
    if (!parse(data, size, root)) {
        *lines << notJson;
        return false;
    }
    *parsed = true;
    // The parsed flag is already true here, so a null root ends the read with no values and no
    // line, yet not as a parse failure.
    if (root->isNull())
        return false;
    if (!root->isObject()) {
        *lines << notObject;
        return false;
    }
    return true;
}

Got text(const Json::Value& object, const char* member, QString* out)
{
    const Json::Value* v = find(object, member);
    if (!v)
        return Got::Missing;
    if (!v->isString())
        return Got::WrongType;
    const char* begin = nullptr;
    const char* end = nullptr;
    v->getString(&begin, &end);
    *out = QString::fromUtf8(begin, int(end - begin));
    return Got::Ok;
}

Got integer(const Json::Value& object, const char* member, qint64* out)
{
    const Json::Value* v = find(object, member);
    if (!v)
        return Got::Missing;
    return toInteger(*v, out) ? Got::Ok : Got::WrongType;
}

Got array(const Json::Value& object, const char* member, const Json::Value** out)
{
    const Json::Value* v = find(object, member);
    if (!v)
        return Got::Missing;
    if (!v->isArray())
        return Got::WrongType;
    *out = v;
    return Got::Ok;
}

Got child(const Json::Value& object, const char* member, const Json::Value** out)
{
    const Json::Value* v = find(object, member);
    if (!v)
        return Got::Missing;
    if (!v->isObject())
        return Got::WrongType;
    *out = v;
    return Got::Ok;
}

QByteArray write(const Json::Value& root)
{
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    const std::string text = Json::writeString(builder, root);
    return QByteArray(text.data(), int(text.size()));
}

} // namespace documents::jsondoc
