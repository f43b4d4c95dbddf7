#pragma once

// The shared opening of the terminal's list documents (record-file list, QR
// list): JSON text whose root object holds one array member.

#include <QString>
#include <QtGlobal>

#include <json/value.h>

namespace documents::listdoc {

enum class Result {
    Ok,
    NotJson, // the error text tells why
    NotObject, // the root is neither an object nor null (null has no members)
};

// How far a list document could be read; each reader adds its items.
struct Outcome
{
    Result result = Result::NotJson;
    QString error;
    bool hasList = false; // the array member is there and is an array
};

// Parses the document into `root` and fills `outcome`; returns its array
// `member`, or nullptr when the member is missing or not an array.
const Json::Value* open(
    const char* data, qsizetype size, const char* member, Json::Value* root, Outcome* outcome);

// The line for a document that cannot be shown: "json parsing failed." when
// it is not JSON, `notObject` when its root is not an object; empty when its
// items can be shown.
QString failureLine(const Outcome& outcome, const QString& notObject);

} // namespace documents::listdoc
