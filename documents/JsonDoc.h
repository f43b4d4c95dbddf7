#pragma once

// Reading the terminal's JSON documents without ever throwing: a parse over a
// byte range (comments not collected) and member accessors that tell a missing
// member from one of another type.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <json/value.h>

namespace documents::jsondoc {

enum class Got {
    Ok,
    Missing,
    WrongType,
};

// Parses `size` bytes; false (and a reason in `error`) when they are not JSON.
bool parse(const char* data, qsizetype size, Json::Value* root, QString* error = nullptr);

// The opening that object documents share: parses the bytes into `root` and
// tells whether it holds an object to read. Text that is not JSON adds the
// line `notJson` and leaves `parsed` false; a root that is neither an object
// nor null (null has no members, and says nothing) adds `notObject`.
bool openObject(const char* data, qsizetype size, Json::Value* root, const QString& notJson,
    const QString& notObject, bool* parsed, QStringList* lines);

// The member `member` of `object`; null when it is missing or `object` is not
// a JSON object (JsonCpp's own find throws for an array or a scalar).
const Json::Value* find(const Json::Value& object, const char* member);

// Each accessor looks `member` up in `object`; an `object` that is not a JSON
// object has no members (Missing). `out` is written only on Ok.
Got text(const Json::Value& object, const char* member, QString* out);
Got integer(const Json::Value& object, const char* member, qint64* out);
Got array(const Json::Value& object, const char* member, const Json::Value** out);
Got child(const Json::Value& object, const char* member, const Json::Value** out);

// The integer of a value, when it is one (an integral number in range).
bool toInteger(const Json::Value& value, qint64* out);

// A document's text in the writer's form: StreamWriterBuilder defaults with
// "emitUTF8" on.
QByteArray write(const Json::Value& root);

} // namespace documents::jsondoc
