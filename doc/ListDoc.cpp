/*
 * Opens a list document by parsing the bytes into the caller's root and pointing at one array
 * inside it.
 */
#include "doc/ListDoc.h"

#include "doc/JsonDoc.h"

namespace listdoc {

Result open(const char* data, qsizetype size, const char* member, Json::Value* root,
    const Json::Value** items, QString* error)
{
    *items = nullptr;
    if (!jsondoc::parse(data, size, root, error))
        return Result::NotJson;
    if (!root->isObject() && !root->isNull())
        return Result::NotObject;
    // The result stays Ok without an array, so callers must test the pointer too.
    if (jsondoc::array(*root, member, items) != jsondoc::Got::Ok)
        *items = nullptr;
    return Result::Ok;
}

} // namespace listdoc
