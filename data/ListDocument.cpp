/*
 * Parses a text and looks up one array member in it. A null root passes like an object, and an
 * unavailable array still gives Ok, with `items` null.
 */
#include "data/ListDocument.h"

#include "link/JsonReader.h"

namespace listdoc {

Result open(const char* data, qsizetype size, const char* member, Json::Value* root,
    const Json::Value** items, QString* error)
{
    *items = nullptr;
    if (!json::parse(data, size, root, error))
        return Result::NotJson;
    if (!root->isObject() && !root->isNull())
        return Result::NotObject;
    if (json::array(*root, member, items) != json::Got::Ok)
        *items = nullptr;
    return Result::Ok;
}

} // namespace listdoc
