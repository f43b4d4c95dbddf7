#pragma once

// The standard output of a command run on a site: each terminal's output in
// the command's own form, with the terminal's name, so that it stays a
// script's data when the terminals' outputs meet in one stream.
//
// - Lines (tab-separated listings, record lines): the name and a tab before
//   each line.
// - CSV: a first column "terminal"; one header row.
// - JSON lines: each object gains "terminal" as its first member.
// - A JSON array: one array of every terminal's elements, each object
//   gaining "terminal" (any other element becomes {"terminal", "value"}).
// - A JSON object: one line per terminal, the object with "terminal" first.
//
// A terminal's output may come in pieces cut anywhere; each is written as
// soon as it holds whole lines (rows), so memory stays bounded.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace ctl::site {

enum class Form {
    Lines,
    Csv,
    JsonLines,
    JsonArray,
    JsonObject,
};

class SiteOutput
{
public:
    explicit SiteOutput(Form form);

    Form form() const { return m_form; }
    // A piece of what terminal `name` wrote; returns the bytes to write now.
    QByteArray feed(const QString& name, const QByteArray& piece);
    // The terminal's output is complete: the rest of it.
    QByteArray finish(const QString& name);
    // A table's header row that terminal output comes with (tab-separated
    // columns): the bytes to write before its rows, once for the site, with
    // "terminal" as the first column; empty for every later terminal.
    QByteArray header(const QString& columns);
    // After the last terminal: what closes the output (a JSON array's end).
    QByteArray close();

private:
    struct Pending
    {
        QByteArray tail; // bytes after the last whole line or row
        bool inQuotes = false; // CSV: the tail ends inside a quoted field
        bool headerSeen = false; // CSV: the terminal's header row went by
        qsizetype scanned = 0; // CSV: bytes of the tail already scanned
    };

    // The whole lines (rows) of `p.tail`, taken from it, with the name.
    QByteArray takeLines(const QString& name, Pending& p, bool all);
    QByteArray line(const QString& name, const QByteArray& line, Pending& p);
    QByteArray json(const QString& name, const QByteArray& bytes);
    QByteArray element(const QByteArray& element);

    Form m_form;
    QHash<QString, Pending> m_pending;
    bool m_headerWritten = false; // CSV, and a table's header row
    bool m_arrayOpen = false; // JSON array: '[' written
    bool m_firstElement = true;
};

// `object` (a compact JSON object's text) with "terminal": `name` as its
// first member.
QByteArray withTerminal(const QString& name, const QByteArray& object);

} // namespace ctl::site
