/*
 * Turns the bytes of a CSV roster into checked users and works out how a terminal's user list
 * differs from them. The text passes through in stages: UTF-8 check, splitting into records,
 * header check, then each row's values, and the first fault ends the reading with its line number.
 * The comparison takes the finished users and the terminal's entries, matches them by numeric ID
 * and returns a list of changes; it sends nothing itself. Both halves read numbers through the
 * same strict helpers, so a card or ID is understood alike on either side.
 */
#include "tools/manovactl/Roster.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace ctl::roster {

namespace {

const char* const kHeader[] = { "id", "name", "card", "department" };
constexpr int kFields = 4;

// One record as split, its fields neither trimmed nor checked. The starting line is kept because a
// quoted field may hold line feeds and spread a record over several lines.
struct Row
{
    QStringList fields;
    int line = 0;
};

// Accepts plain ASCII digits alone, so signs, inner spaces and an empty text fail. 20 digits is
// the length of the largest quint64; 99999999999999999999 passes the length and character tests
// but overflows, which ok reports. *out may have been written even when this returns false.
bool digits(const QString& text, quint64 max, quint64* out)
{
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    *out = text.toULongLong(&ok);
    return ok && *out <= max;
}

// RFC 4180 records, each with the line it starts on; false with `error`
// (`line` the line of the fault).
bool records(const QString& text, QVector<Row>* out, int* line, QString* error)
{
    Row row { {}, 1 };
    QString field;
    bool inQuotes = false;
    bool quoted = false; // the field began with a quote
    bool closed = false; // and its closing quote went by
    *line = 1;
    auto endField = [&] {
        row.fields << field;
        field.clear();
        quoted = closed = false;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            // Inside quotes a doubled quote stands for one: "a""b" gives a"b. The second is
            // skipped, or it would be taken for the closing quote.
            if (c == QLatin1Char('"') && i + 1 < text.size()
                && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
                closed = true;
            } else {
                field += c;
                // Line feeds inside quotes belong to the field but still count, so later rows
                // report their true line in the file.
                if (c == QLatin1Char('\n'))
                    ++*line;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\n')
            || (c == QLatin1Char('\r') && i + 1 < text.size()
                && text.at(i + 1) == QLatin1Char('\n'))) {
            // Steps onto the line feed, so that CR LF ends one record and not two.
            if (c == QLatin1Char('\r'))
                ++i;
            endField();
            out->append(row);
            row = Row { {}, ++*line };
        } else if (c == QLatin1Char('"')) {
            if (!field.isEmpty() || quoted) {
                *error = QStringLiteral("a double quote inside a field that does not begin with "
                                        "one (a field with quotes is quoted whole, each quote "
                                        "doubled)");
                return false;
            }
            inQuotes = quoted = true;
        } else if (closed) {
            *error = QStringLiteral("text after a quoted field's closing quote");
            return false;
        } else if (c == QLatin1Char('\r')) {
            *error = QStringLiteral("a carriage return without a line feed outside quotes");
            return false;
        } else {
            field += c;
        }
    }
    // The text ran out inside quotes. The fault is reported where the record starts, since the
    // count has by now run on to the end of the text.
    if (inQuotes) {
        *line = row.line;
        *error = QStringLiteral("a quoted field is not closed");
        return false;
    }
    // Takes in a last record without a line feed. After a final line feed all three tests are
    // false, so no empty row is added; `quoted` catches a last record that is just "".
    if (!field.isEmpty() || !row.fields.isEmpty() || quoted) {
        endField();
        out->append(row);
    }
    return true;
}

// Blank text is a valid 0, meaning no card. The result counts only when *ok is true.
quint64 cardOf(const QString& text, bool* ok)
{
    const QString t = text.trimmed();
    *ok = true;
    if (t.isEmpty())
        return 0;
    quint64 v = 0;
    *ok = digits(t, std::numeric_limits<quint32>::max(), &v);
    return v;
}

} // namespace

// *out is assigned only after every row has passed, so a failed read leaves the caller's list as
// it was.
bool parse(const QString& path, const QByteArray& bytes, QVector<User>* out, QString* error)
{
    auto fail = [&](int line, const QString& what) {
        *error = QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(what);
        return false;
    };
    // A spreadsheet's "CSV UTF-8" begins with a byte order mark.
    const QByteArray data = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    const QString text = QString::fromUtf8(data);
    // Decoding replaces malformed bytes, so text that does not encode back to the same bytes was
    // not valid UTF-8.
    if (text.toUtf8() != data) {
        // The first line that does not survive decoding.
        const QList<QByteArray> lines = data.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (QString::fromUtf8(lines[i]).toUtf8() != lines[i])
                return fail(i + 1, QStringLiteral("not UTF-8"));
        }
        return fail(1, QStringLiteral("not UTF-8"));
    }
    QVector<Row> rows;
    int line = 0;
    QString problem;
    if (!records(text, &rows, &line, &problem))
        return fail(line, problem);
    // Lines with nothing on them are no users.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                   [](const Row& r) { return r.fields.size() == 1 && r.fields[0].isEmpty(); }),
        rows.end());
    if (rows.isEmpty())
        return fail(1, QStringLiteral("no header row: id,name,card,department is expected"));
    const Row& header = rows.first();
    // The columns must come in this order, but case and outer spaces are forgiven: " ID
    // ,Name,card,Department" passes.
    bool headerOk = header.fields.size() == kFields;
    for (int i = 0; headerOk && i < kFields; ++i)
        headerOk
            = header.fields[i].trimmed().compare(QLatin1String(kHeader[i]), Qt::CaseInsensitive)
            == 0;
    if (!headerOk)
        return fail(header.line,
            QStringLiteral("the header row is \"%1\"; id,name,card,department is expected")
                .arg(header.fields.join(QLatin1Char(','))));
    QVector<User> users;
    // The line each ID was first seen on, for the message about a repeated one.
    QHash<quint32, int> lineOf;
    for (int r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (row.fields.size() != kFields)
            return fail(row.line,
                QStringLiteral("%1 fields; a row has 4: id,name,card,department")
                    .arg(row.fields.size()));
        User u;
        u.line = row.line;
        quint64 v = 0;
        const QString id = row.fields[0].trimmed();
        // digits() checks the upper bound, the second test the lower. Leading zeros are dropped,
        // so 007 and 7 are the same ID and the later row is refused as a repeat.
        if (!digits(id, documents::userlist::kMaxUserId, &v)
            || v < quint64(documents::userlist::kMinUserId))
            return fail(row.line,
                QStringLiteral("bad id \"%1\": a whole number from %2 to %3 is expected")
                    .arg(id)
                    .arg(documents::userlist::kMinUserId)
                    .arg(documents::userlist::kMaxUserId));
        u.id = quint32(v);
        if (lineOf.contains(u.id))
            return fail(row.line,
                QStringLiteral("the id %1 again (line %2 has it already)")
                    .arg(u.id)
                    .arg(lineOf.value(u.id)));
        lineOf.insert(u.id, row.line);
        // Name and department are kept untrimmed, unlike the ID and card, so a trailing space in a
        // name makes it differ from the terminal's in diff().
        u.name = row.fields[1];
        u.department = row.fields[3];
        bool ok = false;
        u.card = quint32(cardOf(row.fields[2], &ok));
        if (!ok)
            return fail(row.line,
                QStringLiteral("bad card \"%1\": empty or a whole number from 0 to %2 is expected")
                    .arg(row.fields[2])
                    .arg(std::numeric_limits<quint32>::max()));
        const QString textProblem = documents::userlist::userTextProblem(u.name, u.department);
        if (!textProblem.isEmpty())
            return fail(row.line, QStringLiteral("user %1: %2").arg(u.id).arg(textProblem));
        users.append(u);
    }
    *out = users;
    return true;
}

// Expects a roster with unique IDs, as parse() gives. Departments are not compared.
Diff diff(const QVector<User>& roster, const QVector<documents::userlist::UserListEntry>& present,
    bool prune)
{
    Diff d;
    QMap<quint32, documents::userlist::UserListEntry> onTerminal;
    for (const documents::userlist::UserListEntry& e : present) {
        quint64 id = 0;
        // The whole quint32 range is taken here, not the roster's ID limits, so an entry outside
        // those limits still counts as extra or is listed for removal.
        if (digits(e.id.trimmed(), std::numeric_limits<quint32>::max(), &id))
            onTerminal.insert(quint32(id), e);
        else
            d.skipped << QStringLiteral("the terminal lists a user whose ID \"%1\" is no number; "
                                        "it is left alone")
                             .arg(e.id);
    }
    // Used as a set: the IDs the roster has, to find the terminal's other users below.
    QHash<quint32, bool> wanted;
    for (const User& u : roster) {
        wanted.insert(u.id, true);
        const auto it = onTerminal.constFind(u.id);
        if (it == onTerminal.cend()) {
            d.changes.append({ Change::Kind::Add, u.id, u, {} });
            continue;
        }
        bool ok = false;
        const quint64 card = cardOf(it->cardId, &ok);
        // A card on the terminal that cannot be read counts as a difference; a blank one equals
        // the roster's 0.
        if (it->userName != u.name || !ok || card != u.card)
            d.changes.append({ Change::Kind::Changed, u.id, u, *it });
    }
    for (auto it = onTerminal.cbegin(); it != onTerminal.cend(); ++it) {
        if (wanted.contains(it.key()))
            continue;
        // Without prune the users the roster lacks are just counted, and no Remove is made for
        // them.
        if (prune)
            d.changes.append({ Change::Kind::Remove, it.key(), {}, *it });
        else
            ++d.extra;
    }
    // Additions came in roster order and removals after them. With roster IDs 5 and 2, both new,
    // and 3 only on the terminal, pruning gives 5, 2, 3, sorted here to 2, 3, 5.
    std::stable_sort(d.changes.begin(), d.changes.end(),
        [](const Change& a, const Change& b) { return a.id < b.id; });
    return d;
}

QString kindName(Change::Kind kind)
{
    // There is no default case, so a compiler can warn when a new kind is not handled; Changed
    // leaves the switch for the return below.
    switch (kind) {
    case Change::Kind::Add:
        return QStringLiteral("add");
    case Change::Kind::Remove:
        return QStringLiteral("remove");
    case Change::Kind::Changed:
        break;
    }
    return QStringLiteral("changed");
}

} // namespace ctl::roster
