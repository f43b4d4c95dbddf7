// The record line, CSV and JSON-lines formatters work on the record's bytes;
// their output must stay what the string-based forms gave: those are kept
// here as the reference and compared over a table of awkward records, a
// seeded sweep of random ones and every month of the simulator.

#include "RecordPages.h"
#include "documents/RecordDoc.h"
#include "sim/TerminalModel.h"
#include "tools/manovactl/RecordText.h"
#include "wire/Wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <random>

namespace reference {

// Compares three record formatters, byte for byte, with QString-based twins that state the
// expected output. Records come from a hand-made table, a seeded generator and the simulator. Each
// goes through addRecord, which formats it alone and also appends it to two pages, one per side;
// the tests then compare the pages, so an append that disturbs earlier bytes shows too. The
// reference helpers build on one another: recordText cuts and decodes a field, csvField quotes it,
// and the line, row and JSON forms put the results together.
QString kindText(quint8 kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("Palm");
    case 1:
        return QStringLiteral("Card");
    default:
        return QString();
    }
}

QString recordText(const char* record, int i)
{
    // The fields lie end to end: 4 + 16 = 20, 20 + 16 = 36, 36 + 32 = 68, and the last ends at
    // byte 100. Byte 0 holds the kind.
    static constexpr int kOffsets[] = { 4, 20, 36, 68 };
    static constexpr int kWidths[] = { 16, 16, 32, 32 };
    return QString::fromUtf8(
        wire::textField(reinterpret_cast<const quint8*>(record) + kOffsets[i], kWidths[i]));
}

QString recordLine(const char* record, quint32 index)
{
    // The five strings go into one arg() call, which fills %2 to %6 in a single pass. Chained
    // calls would search the texts already put in, and a name such as "%1 %2" would be replaced in
    // its turn.
    return QStringLiteral("Index%1: (%2, %3, %4, %5, %6)")
        .arg(index)
        .arg(recordText(record, 0), recordText(record, 1), kindText(quint8(record[0])),
            recordText(record, 2), recordText(record, 3));
}

QByteArray csvField(const QByteArray& utf8)
{
    bool quote = false;
    for (const char c : utf8) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return utf8;
    // Quotes wrap the field and each quote inside is doubled: say "hi" becomes "say ""hi""", 8
    // bytes growing to 12.
    QByteArray out;
    out.reserve(utf8.size() + 8);
    out += '"';
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

QByteArray csvRow(const char* record, quint32 index, const QByteArray& month)
{
    QByteArray row;
    row.reserve(160);
    // The month goes in as raw bytes, neither decoded nor quoted; only the kind and the four texts
    // pass through csvField.
    row += month;
    row += ',';
    row += QByteArray::number(index);
    row += ',';
    row += csvField(kindText(quint8(record[0])).toUtf8());
    for (int i = 0; i < 4; ++i) {
        row += ',';
        row += csvField(recordText(record, i).toUtf8());
    }
    row += "\r\n";
    return row;
}

QByteArray jsonLine(const char* record, quint32 index, const QByteArray& month)
{
    // QJsonObject keeps its keys sorted, so the line reads index, kind, month, text1 to text4
    // whatever the order of the inserts. A formatter that writes the bytes itself has to follow
    // that order.
    QJsonObject o;
    o.insert(QStringLiteral("month"), QString::fromUtf8(month));
    // Widened to 64 bits so that 0xFFFFFFFF prints as 4294967295 and not as -1.
    o.insert(QStringLiteral("index"), qint64(index));
    o.insert(QStringLiteral("kind"), kindText(quint8(record[0])));
    for (int i = 0; i < 4; ++i)
        o.insert(QStringLiteral("text%1").arg(i + 1), recordText(record, i));
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace reference

namespace {

// A page of records in each form, as an export forms it.
struct Page
{
    QByteArray lines, csv, json;
};

// Adds a record's new forms to `made` and the reference's to `expected`;
// false when a form of the record alone differs from the reference.
bool addRecord(
    const char* record, quint32 index, const QByteArray& month, Page* made, Page* expected)
{
    // The record alone in its buffer: reading past it trips ASan.
    const QByteArray exact(record, wire::kRecordSize);
    const char* r = exact.constData();
    const QString line = reference::recordLine(r, index);
    const QByteArray csv = reference::csvRow(r, index, month);
    const QByteArray json = reference::jsonLine(r, index, month);
    // The line form brings no line end, so one is added here on both sides; the CSV and JSON forms
    // carry their own. Both pages grow before the result is known, which keeps them in step even
    // when this record differs.
    documents::records::appendRecordLine(made->lines, r, index);
    made->lines += '\n';
    ctl::recordtext::appendCsvRow(made->csv, r, index, month);
    ctl::recordtext::appendJsonLine(made->json, r, index, month);
    expected->lines += line.toUtf8() + '\n';
    expected->csv += csv;
    expected->json += json;
    return documents::records::recordLine(r, index) == line
        && ctl::recordtext::csvRow(r, index, month) == csv
        && ctl::recordtext::jsonLine(r, index, month) == json;
}

// Random bytes shaped like text: ASCII, the characters CSV and JSON treat
// apart, valid sequences of every length, and the ways UTF-8 goes wrong.
class TextMaker
{
public:
    explicit TextMaker(quint32 seed)
        : m_random(seed)
    {
    }

    QByteArray field(int width)
    {
        QByteArray t;
        if (pick(8) == 0)
            t += "\xEF\xBB\xBF";
        // Up to 11 pieces, so a text may be empty or run past the width.
        const int pieces = pick(12);
        for (int i = 0; i < pieces; ++i)
            t += piece();
        // A full field keeps no terminator; a shorter one is followed by a
        // zero byte and whatever the terminal left behind it.
        if (t.size() < width && pick(2) == 0)
            t += '\0' + piece();
        return t;
    }

    // One draw in three takes any byte, which mostly gives a kind without a name; the rest are 0
    // or 1.
    quint8 kind() { return pick(3) == 0 ? quint8(pick(256)) : quint8(pick(2)); }
    quint32 index()
    {
        // One index in ten is among the three largest 32-bit values, for the longest numbers; the
        // others stay below 1048576.
        return pick(10) == 0 ? 0xFFFFFFFFu - quint32(pick(3)) : quint32(pick(1 << 20));
    }

private:
    // Gives 0 to n - 1, so n must be above zero. Every choice draws from the one generator, so
    // adding or moving a call changes all the records after it.
    int pick(int n) { return int(m_random() % quint32(n)); }

    QByteArray piece()
    {
        static const char* const kAwkward[] = { ",", "\"", "\r", "\n", "\r\n", "\\", "/", "\t",
            "\b", "\f", "\x01", "\x1F", "\x7F", " ", "%1", "&amp;", "<b>" };
        switch (pick(8)) {
        case 0:
            // The entries become byte arrays by their terminating zero, so this table can't hold a
            // zero byte.
            return kAwkward[pick(int(sizeof kAwkward / sizeof *kAwkward))];
        case 1:
            return QByteArray(1, char(0x80 + pick(128))); // any byte past ASCII
        case 2:
            // Keeps 1 to 3 bytes: a four-byte sequence is always cut, a three-byte one is whole
            // when 3 is drawn.
            return utf8(codePoint()).left(1 + pick(3)); // a sequence, maybe cut
        case 3:
            return utf8(codePoint());
        case 4:
            return overlong();
        default:
            return QByteArray(1 + pick(4), char(' ' + pick(95)));
        }
    }

    uint codePoint()
    {
        // Values on both sides of each change of length (0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
        // and 0x10000), the ends of the surrogate range, some non-characters, the byte order mark,
        // and the last code point with values beyond it.
        static const uint kEdges[] = { 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDFFF, 0xE000,
            0xFDD0, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x10FFFF, 0x110000, 0x1FFFFF };
        switch (pick(3)) {
        case 0:
            return kEdges[pick(int(sizeof kEdges / sizeof *kEdges))];
        case 1:
            return 0x4E00 + uint(pick(0x5200)); // CJK
        default:
            return uint(pick(0x110000));
        }
    }

    // UTF-8's encoding rules applied to any value up to 21 bits, surrogates
    // and values past U+10FFFF included.
    static QByteArray utf8(uint c)
    {
        QByteArray b;
        if (c < 0x80) {
            b += char(c);
        } else if (c < 0x800) {
            b += char(0xC0 | c >> 6);
            b += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Shifts bind tighter than the bit operators here. U+4E2D gives 0xE0 | 4, 0x80 | 0x38
            // and 0x80 | 0x2D, that is E4 B8 AD.
            b += char(0xE0 | c >> 12);
            b += char(0x80 | (c >> 6 & 0x3F));
            b += char(0x80 | (c & 0x3F));
        } else {
            b += char(0xF0 | c >> 18);
            b += char(0x80 | (c >> 12 & 0x3F));
            b += char(0x80 | (c >> 6 & 0x3F));
            b += char(0x80 | (c & 0x3F));
        }
        return b;
    }

    QByteArray overlong()
    {
        const uint c = uint(pick(0x800));
        // Both forms spell a value in more bytes than it needs. The lead is C0 or C1, which leaves
        // 7 bits, and after E0 the second byte stays at or below 9F where a valid one starts at
        // A0. For c = 0x7FF they are C1 BF and E0 9F BF.
        const char two[] = { char(0xC0 | (c >> 6 & 1)), char(0x80 | (c & 0x3F)) };
        const char three[] = { char(0xE0), char(0x80 | (c >> 6 & 0x1F)), char(0x80 | (c & 0x3F)) };
        return pick(2) == 0 ? QByteArray(two, 2) : QByteArray(three, 3);
    }

    std::mt19937 m_random;
};

} // namespace

// Qt Test runs each private slot as a test and calls the slot ending in _data first to fill the
// table of its namesake.
class tst_RecordText : public QObject
{
    Q_OBJECT

private slots:
    void sameAsStrings_data();
    void sameAsStrings();
    void randomRecords();
    void simulatorMonths();
};

void tst_RecordText::sameAsStrings_data()
{
    // The column types and names must match the values streamed into each row and the QFETCH calls
    // in sameAsStrings.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<quint32>("index");
    QTest::addColumn<QByteArray>("month");

    using testrec::record;
    const QByteArray month("2023-09");
    auto row = [&](const char* name, quint8 kind, const QByteArray& t1, const QByteArray& t2,
                   const QByteArray& t3, const QByteArray& t4, quint32 index = 7) {
        QTest::newRow(name) << record(kind, t1, t2, t3, t4) << index << month;
    };
    row("plain palm", 0, "1001", "09-01 08:00:01", "Ann Lee", "palm vein + palmprint", 0);
    row("card, largest index", 1, "7", "", "陈伟", "card 12345678", 0xFFFFFFFFu);
    row("empty kind and texts", 2, "", "", "", "");
    row("kind 255", 255, "a", "b", "c", "d");
    row("quotes, commas, line breaks", 1, "a,b", "say \"hi\"", "line\nbreak", "cr\rlf\r\n");
    row("only a quote", 0, "\"", ",", "\n", "\r");
    row("full ASCII fields", 0, QByteArray(16, 'A'), QByteArray(16, 'B'), QByteArray(32, 'C'),
        QByteArray(32, 'D'));
    // The worst growth in CSV: 16 quotes become 34 bytes and 32 become 66.
    row("full fields of quotes", 1, QByteArray(16, '"'), QByteArray(16, ','), QByteArray(32, '"'),
        QByteArray(32, '\n'));
    // 5 x 3 bytes and one byte of the sixth character; 10 x 3 and two bytes of the 11th.
    row("full fields cut inside a character", 0, QByteArray("门").repeated(6),
        QByteArray("é").repeated(8), QByteArray("陈伟").repeated(6), QByteArray("😀").repeated(8));
    // The literals are split because a hex escape takes in every hex digit after it: "\xBFb" would
    // be one character too large for a byte.
    row("stray continuation bytes", 0, "\x80",
        "a\xBF"
        "b",
        "\x80\x80\x80", "\xBF");
    row("lead bytes alone", 0, "\xC3",
        "\xE4"
        "ab",
        "\xF0"
        "abc",
        "\xC3\xC3");
    row("sequences cut at the end", 0, "a\xC3", "a\xE4\xB8", "a\xF0\x9F\x98", "a\xF0\x9F");
    row("sequences cut before ASCII", 0,
        "\xE4\xB8"
        "a",
        "\xF0\x9F\x98"
        "z",
        "\xF0\x9F\xE4\xB8\xAD",
        "\xE0\xA0"
        "x");
    row("overlong forms", 0, "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80\xE0\x9F\xBF",
        "\xF0\x80\x80\x80");
    // The first and last surrogates, a pair of them, and U+D7FF, the last valid character before
    // the range.
    row("surrogates", 0, "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xA0\x80\xED\xB0\x80",
        "\xED\x9F\xBF");
    // U+110000, lead bytes that no valid sequence has, and at the end U+10FFFF, which is still
    // valid.
    row("past U+10FFFF", 0, "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80",
        "\xFE\xFF\xF4\x8F\xBF\xBF");
    row("non-characters", 0, "\xEF\xBF\xBE", "\xEF\xB7\x90", "\xF0\x9F\xBF\xBE", "\xEF\xBF\xBF");
    // Decoding drops one mark at the start of a text; a second one, or one after other characters,
    // stays in the output.
    row("byte order marks", 0,
        "\xEF\xBB\xBF"
        "a",
        "\xEF\xBB\xBF\xEF\xBB\xBF", "a\xEF\xBB\xBF", "\xEF\xBB\xBF");
    row("byte order mark cut or broken", 0, "\xEF\xBB",
        "\xEF\xBB"
        "a",
        "\xEF\xBB\xBF\xC3", "\xEF\xBB\xBF\xE4\xB8\xAD");
    row("control characters", 0, "\x01\x02\x1F", "\b\f\t", "\x7F/\\", "\x1B[0m");
    row("markup and placeholders", 1, "<b>x</b>", "&amp;", "%1 %2", "\\u0041");
    QTest::newRow("month with a quote and a cut character") << record(0, "1", "2", "3", "4") << 3u
                                                            << QByteArray("\xEF\xBB\xBF"
                                                                          "20\"23-\xC3\n");
    // The CSV row then starts with its comma: ",3,Card,1,2,3,4".
    QTest::newRow("empty month") << record(1, "1", "2", "3", "4") << 3u << QByteArray();
}

void tst_RecordText::sameAsStrings()
{
    QFETCH(QByteArray, record);
    QFETCH(quint32, index);
    QFETCH(QByteArray, month);
    // Appended after bytes already in the page, which stay.
    Page made { "before\n", "before\n", "before\n" };
    Page expected = made;
    // The result is left unused because the comparisons below show both texts when they differ.
    addRecord(record.constData(), index, month, &made, &expected);
    QCOMPARE(documents::records::recordLine(record.constData(), index),
        reference::recordLine(record.constData(), index));
    QCOMPARE(ctl::recordtext::csvRow(record.constData(), index, month),
        reference::csvRow(record.constData(), index, month));
    QCOMPARE(ctl::recordtext::jsonLine(record.constData(), index, month),
        reference::jsonLine(record.constData(), index, month));
    QCOMPARE(made.lines, expected.lines);
    QCOMPARE(made.csv, expected.csv);
    QCOMPARE(made.json, expected.json);
}

void tst_RecordText::randomRecords()
{
    // The fixed seed makes a failing run repeatable; 40 pages of 2500 give 100000 records.
    TextMaker make(20240517);
    const QByteArray month("2024-05");
    for (int page = 0; page < 40; ++page) {
        Page made, expected;
        for (int i = 0; i < 2500; ++i) {
            const QByteArray r = testrec::record(
                make.kind(), make.field(16), make.field(16), make.field(32), make.field(32));
            if (!addRecord(r.constData(), make.index(), month, &made, &expected))
                QFAIL(qPrintable("a record differs: " + r.toHex(' ')));
        }
        QCOMPARE(made.lines, expected.lines);
        QCOMPARE(made.csv, expected.csv);
        QCOMPARE(made.json, expected.json);
    }
}

void tst_RecordText::simulatorMonths()
{
    sim::ModelOptions options;
    options.users = 12; // every name the simulator gives
    options.recordsPerMonth = 1000;
    const sim::TerminalModel model(options);
    int records = 0;
    // Starts one month further back than kMonthsBack, so the loop visits one month more than the
    // total at the end counts.
    for (int back = sim::TerminalModel::kMonthsBack + 1; back >= 0; --back) {
        const QDate first = QDate(options.today.year(), options.today.month(), 1).addMonths(-back);
        const QByteArray month = first.toString(QStringLiteral("yyyy-MM")).toUtf8();
        Page made, expected;
        for (int i = 0; i < model.recordCount(first.year(), first.month()); ++i, ++records) {
            const QByteArray r = model.record(first.year(), first.month(), i);
            QVERIFY2(addRecord(r.constData(), quint32(i), month, &made, &expected),
                qPrintable(month + ' ' + QByteArray::number(i)));
        }
        QCOMPARE(made.lines, expected.lines);
        QCOMPARE(made.csv, expected.csv);
        QCOMPARE(made.json, expected.json);
    }
    // Without this count, a model that gave no records would pass, since empty pages compare
    // equal.
    QCOMPARE(records, 1000 * (sim::TerminalModel::kMonthsBack + 1));
}

// No display is needed. The .moc include after it is there because the Q_OBJECT class is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(tst_RecordText)
#include "tst_RecordText.moc"
