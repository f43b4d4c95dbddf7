#include "documents/UserListDoc.h"

#include "documents/JsonDoc.h"
#include "wire/LineBounds.h"
#include "wire/Wire.h"

#include <QCoreApplication>

#include <algorithm>

#include <json/value.h>

namespace documents::userlist {

namespace {

struct Text
{
    Q_DECLARE_TR_FUNCTIONS(UserList)
};

// A member read as text: a string as it stands, a number or boolean as its
// JSON text, missing or null as the empty text. False for an array or object.
bool memberText(const Json::Value& object, const char* member, QString* out)
{
    out->clear();
    const Json::Value* v = jsondoc::find(object, member);
    if (!v || v->isNull())
        return true;
    if (v->isString())
        return jsondoc::text(object, member, out) == jsondoc::Got::Ok;
    if (v->isBool() || v->isNumeric()) {
        *out = QString::fromStdString(v->asString());
        return true;
    }
    return false;
}

// A count, read as the JSON library reads an integer, without its throws:
// missing or null as 0, a boolean as 0 or 1, a fraction cut towards zero.
// False (and 0) for what it cannot read as one: text, an array, an object, a
// number outside the 64-bit range.
bool memberCount(const Json::Value& object, const char* member, qint64* out)
{
    *out = 0;
    const Json::Value* v = jsondoc::find(object, member);
    if (!v || v->isNull())
        return true;
    if (v->isBool()) {
        *out = v->asBool() ? 1 : 0;
        return true;
    }
    if (jsondoc::toInteger(*v, out))
        return true;
    if (v->type() != Json::realValue)
        return false;
    // [-2^63, 2^63): the doubles whose whole part a 64-bit integer holds.
    const double d = v->asDouble();
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return false;
    *out = qint64(d);
    return true;
}

QString total(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return QString::number(double(a) + double(b), 'f', 0);
    return QString::number(sum);
}

} // namespace

UserList readUserList(const char* data, qsizetype size, UsersRead read)
{
    UserList out;
    Json::Value root;
    if (!jsondoc::parse(data, size, &root))
        return out;
    out.parsed = true;
    if (!root.isObject()) {
        out.lines << Text::tr("The user list document is not a JSON object; no users shown.");
        return out;
    }
    const Json::Value* list = nullptr;
    switch (jsondoc::array(root, "user_list", &list)) {
    case jsondoc::Got::Missing:
        return out;
    case jsondoc::Got::WrongType:
        out.lines << Text::tr("The \"user_list\" member is not an array; no users shown.");
        return out;
    case jsondoc::Got::Ok:
        break;
    }

    out.lines << Text::tr("User count：%1").arg(list->size());
    // Users past the log's bound are not read; one line counts them.
    const Json::ArrayIndex shown = read == UsersRead::All
        ? list->size()
        : qMin<Json::ArrayIndex>(list->size(), wire::kEntryLimit);
    for (Json::ArrayIndex i = 0; i < shown; ++i) {
        const Json::Value& item = (*list)[i];
        const int number = int(i) + 1;
        if (!item.isObject()) {
            out.lines << Text::tr("User %1: the entry is not a JSON object; skipped.").arg(number);
            continue;
        }
        UserListEntry user;
        for (const auto& [member, target] : { std::pair<const char*, QString*> { "id", &user.id },
                 { "card_id", &user.cardId }, { "user_name", &user.userName } }) {
            if (!memberText(item, member, target))
                out.lines << Text::tr("User %1: \"%2\" is not a number or text; shown empty.")
                                 .arg(number)
                                 .arg(QLatin1String(member));
        }
        for (const auto& [member, target] :
            { std::pair<const char*, qint64*> { "vein_cnt", &user.veinCnt },
                { "print_cnt", &user.printCnt } }) {
            if (!memberCount(item, member, target))
                out.lines << Text::tr("User %1: \"%2\" is not an integer; counted as 0.")
                                 .arg(number)
                                 .arg(QLatin1String(member));
        }
        out.lines << Text::tr("UID:%1, username: %2, feature count:%3")
                         .arg(user.id, user.userName, total(user.veinCnt, user.printCnt));
        out.users << user;
    }
    if (shown < list->size())
        out.lines << wire::entriesLeftOut(list->size());
    return out;
}

namespace {

// A line break, a tab, an escape or another C0/C1 control character: the
// terminal shows the text as given, and a listing would print it raw.
bool hasControl(const QString& text)
{
    return std::any_of(
        text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

QString userTextProblem(const QString& name, const QString& department)
{
    // The dialog's own lines.
    const char* const context = "AddUserDlg";
    if (name.isEmpty())
        return QCoreApplication::translate(context, "Username can't be empty.");
    if (name.toUtf8().size() > wire::kUserTextField)
        return QCoreApplication::translate(context, "The username is too long.");
    if (hasControl(name))
        return QCoreApplication::translate(context,
            "The username may not hold a control character such as a line break or an escape.");
    if (department.toUtf8().size() > wire::kUserTextField)
        return QCoreApplication::translate(context, "The department name is too long.");
    if (hasControl(department))
        return QCoreApplication::translate(context,
            "The department name may not hold a control character such as a line break or an "
            "escape.");
    return QString();
}

} // namespace documents::userlist
