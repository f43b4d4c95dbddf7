/*
 * Gives list readers one way to open a document and one way to word its failure. Opening parses
 * into the caller's root and records the result in the outcome, which the failure line is later
 * chosen from.
 */
#include "documents/ListDoc.h"

#include "documents/JsonDoc.h"

#include <QCoreApplication>

namespace documents::listdoc {

const Json::Value* open(
    const char* data, qsizetype size, const char* member, Json::Value* root, Outcome* outcome)
{
    outcome->hasList = false;
    if (!documents::jsondoc::parse(data, size, root, &outcome->error)) {
        outcome->result = Result::NotJson;
        return nullptr;
    }
    if (!root->isObject() && !root->isNull()) {
        outcome->result = Result::NotObject;
        return nullptr;
    }
    outcome->result = Result::Ok;
    const Json::Value* items = nullptr;
    // Result stays Ok here with hasList false, so a missing list yields no failure line and
    // callers must check hasList to notice it.
    if (documents::jsondoc::array(*root, member, &items) != documents::jsondoc::Got::Ok)
        return nullptr;
    outcome->hasList = true;
    return items;
}

QString failureLine(const Outcome& outcome, const QString& notObject)
{
    switch (outcome.result) {
    case Result::NotJson:
        return QCoreApplication::translate("listdoc", "json parsing failed.");
    case Result::NotObject:
        return notObject;
    case Result::Ok:
        break;
    }
    return {};
}

} // namespace documents::listdoc
