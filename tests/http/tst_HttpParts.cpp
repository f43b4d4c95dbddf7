// The pure parts of the HTTP server: a request target read into its decoded
// path and parameters, the --http endpoint, and resources served as files.

#include "http/Resource.h"
#include "http/Server.h"
#include "http/Target.h"

#include <QtTest>

using http::TargetError;

// Calls the parsers and the resource functions directly, with no socket or running server. Tables
// of rows feed the target, endpoint and resource tests, while the length and count bounds and the
// content types are checked in plain slots. Rejected targets must also leave the caller's object
// alone, and served resources must match their source files byte for byte. Declaring the enum as a
// metatype lets Qt Test carry it in a column as a typed value.
Q_DECLARE_METATYPE(http::TargetError)

using Query = QList<QPair<QString, QString>>;

class tst_HttpParts : public QObject
{
    Q_OBJECT

private slots:
    void target_data();
    void target();
    void targetBounds();
    void endpoint_data();
    void endpoint();
    void resource_data();
    void resource();
    void contentTypes();
};

void tst_HttpParts::target_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<TargetError>("error");
    QTest::addColumn<QString>("path");
    // Query needs no metatype declaration of its own, since Qt handles lists and pairs of known
    // types by itself.
    QTest::addColumn<Query>("query");

    QTest::newRow("root") << QByteArray("/") << TargetError::None << "/" << Query();
    // A plus means a space only in the query; in the path it stays a plus.
    QTest::newRow("path escape, plus kept")
        << QByteArray("/a%20b+c") << TargetError::None << "/a b+c" << Query();
    // The query is split before it is decoded: "%26" becomes an ampersand inside the value of q
    // and does not start a new parameter.
    QTest::newRow("query plus and escapes")
        << QByteArray("/records?q=a+b%26c&month=2026-12") << TargetError::None << "/records"
        << Query { { "q", "a b&c" }, { "month", "2026-12" } };
    // The five parts between the ampersands give four pairs. The empty one is dropped, "flag" gets
    // an empty value, and "=x" keeps its empty name.
    QTest::newRow("repeats kept, empty parts skipped, bare name")
        << QByteArray("/?a=1&&a=2&flag&=x") << TargetError::None << "/"
        << Query { { "a", "1" }, { "a", "2" }, { "flag", "" }, { "", "x" } };
    QTest::newRow("utf-8") << QByteArray("/?t=T%C3%BCr") << TargetError::None << "/"
                           << Query { { "t", QString::fromUtf8("T\xc3\xbcr") } };
    // Only the first equals sign separates name from value.
    QTest::newRow("equals inside a value")
        << QByteArray("/?a=b=c") << TargetError::None << "/" << Query { { "a", "b=c" } };

    // For the rows from here on, path and query are placeholders: target() does not compare them
    // when an error is expected.
    const Query none;
    QTest::newRow("not origin-form")
        << QByteArray("http://h/") << TargetError::Malformed << "" << none;
    QTest::newRow("asterisk") << QByteArray("*") << TargetError::Malformed << "" << none;
    QTest::newRow("empty") << QByteArray("") << TargetError::Malformed << "" << none;
    QTest::newRow("escape cut short") << QByteArray("/a%2") << TargetError::Malformed << "" << none;
    QTest::newRow("escape at the end")
        << QByteArray("/?q=%") << TargetError::Malformed << "" << none;
    QTest::newRow("escape not hex") << QByteArray("/%zz") << TargetError::Malformed << "" << none;
    // Control characters are refused after decoding too, so an escape cannot bring one in.
    QTest::newRow("NUL in the path")
        << QByteArray("/a%00b") << TargetError::Malformed << "" << none;
    QTest::newRow("newline in a value")
        << QByteArray("/?q=a%0Ab") << TargetError::Malformed << "" << none;
    QTest::newRow("DEL in a name") << QByteArray("/?%7F=1") << TargetError::Malformed << "" << none;
    // C3 opens a two-byte sequence, but 28 is not a continuation byte.
    QTest::newRow("not UTF-8") << QByteArray("/?q=%C3%28") << TargetError::Malformed << "" << none;
    // C0 AF spells "/" (2F) in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("overlong UTF-8")
        << QByteArray("/%C0%AF") << TargetError::Malformed << "" << none;
    QTest::newRow("raw space") << QByteArray("/a b") << TargetError::Malformed << "" << none;
    QTest::newRow("raw 8-bit byte")
        << QByteArray("/\xc3\xbc") << TargetError::Malformed << "" << none;
    QTest::newRow("fragment") << QByteArray("/#top") << TargetError::Malformed << "" << none;
}

void tst_HttpParts::target()
{
    QFETCH(QByteArray, raw);
    QFETCH(TargetError, error);
    QFETCH(QString, path);
    QFETCH(Query, query);
    http::Target t;
    // A marker that a failed parse has to leave in place.
    t.path = "untouched";
    // Both bounds lie far above every row, so neither TooLong nor TooManyParameters can hide the
    // expected result.
    QCOMPARE(http::parseTarget(raw, 4096, 32, &t), error);
    if (error == TargetError::None) {
        QCOMPARE(t.path, path);
        QCOMPARE(t.query, query);
    } else {
        QCOMPARE(t.path, QString("untouched"));
    }
}

// Both bounds at their edge and one past it.
void tst_HttpParts::targetBounds()
{
    http::Target t;
    // The slash and 99 letters make exactly 100 bytes, the longest target allowed by the next
    // call.
    const QByteArray path = "/" + QByteArray(99, 'a');
    QCOMPARE(http::parseTarget(path, 100, 32, &t), TargetError::None);
    QCOMPARE(http::parseTarget(path + "a", 100, 32, &t), TargetError::TooLong);

    QByteArray three = "/?a=1&b=2&c=3";
    QCOMPARE(http::parseTarget(three, 100, 3, &t), TargetError::None);
    QCOMPARE(t.query.size(), 3);
    // The two added ampersands make only empty parts, which do not count towards the limit of 3.
    QCOMPARE(http::parseTarget(three + "&&", 100, 3, &t), TargetError::None);
    // A bare name does count, so "d" is the fourth parameter.
    QCOMPARE(http::parseTarget(three + "&d", 100, 3, &t), TargetError::TooManyParameters);
}

void tst_HttpParts::endpoint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");

    QTest::newRow("loopback") << "127.0.0.1:8620" << true << "127.0.0.1" << 8620;
    // Port 0 is valid: on binding, it asks the system for a free port.
    QTest::newRow("any, port 0") << "0.0.0.0:0" << true << "0.0.0.0" << 0;
    // 65535 is the largest value a 16-bit port can hold; the next row goes one past it.
    QTest::newRow("highest port") << "10.1.2.3:65535" << true << "10.1.2.3" << 65535;
    QTest::newRow("port too high") << "127.0.0.1:65536" << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1" << false << "" << 0;
    QTest::newRow("empty port") << "127.0.0.1:" << false << "" << 0;
    // Host names are refused, as the address must be numeric IPv4.
    QTest::newRow("name") << "localhost:8620" << false << "" << 0;
    QTest::newRow("IPv6") << "[::1]:8620" << false << "" << 0;
    QTest::newRow("octet too high") << "256.0.0.1:80" << false << "" << 0;
    QTest::newRow("short address") << "127.1:80" << false << "" << 0;
    // Common number parsers accept a leading plus, so this row holds the port to digits alone.
    QTest::newRow("sign") << "127.0.0.1:+80" << false << "" << 0;
}

void tst_HttpParts::endpoint()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, address);
    QFETCH(int, port);
    http::Endpoint e;
    QString error;
    QCOMPARE(http::parseEndpoint(text, &e, &error), valid);
    if (valid) {
        QCOMPARE(e.address, address);
        QCOMPARE(int(e.port), port);
    } else {
        // The message has to quote the rejected text and show the expected form, so that the
        // operator can correct the option.
        QVERIFY2(error.contains(text) && error.contains("ADDRESS:PORT"), qPrintable(error));
    }
}

void tst_HttpParts::resource_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("file");

    QTest::newRow("html") << ":/testpages/index.html" << 200
                          << QByteArray("text/html; charset=utf-8") << "pages/index.html";
    QTest::newRow("css") << ":/testpages/style.css" << 200 << QByteArray("text/css; charset=utf-8")
                         << "pages/style.css";
    QTest::newRow("missing") << ":/testpages/none.js" << 404 << QByteArray() << "";
    // The folder exists among the resources but has no contents to serve, so it counts as not
    // found.
    QTest::newRow("a folder") << ":/testpages" << 404 << QByteArray() << "";
    // This is a real, readable file on disk, yet it gives 404: only paths inside the compiled-in
    // resources are served.
    QTest::newRow("not a resource")
        << QFINDTESTDATA("pages/index.html") << 404 << QByteArray() << "";
}

void tst_HttpParts::resource()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QString, file);
    const http::Response r = http::resourceResponse(path);
    QCOMPARE(r.status, status);
    // For a 404 only the status is checked.
    if (status != 200)
        return;
    QCOMPARE(r.contentType, type);
    QFile source(QFINDTESTDATA(file));
    QVERIFY(source.open(QIODevice::ReadOnly));
    // The body is compared with the file the resource was built from, so any change to the bytes
    // on the way would show.
    QCOMPARE(r.body, source.readAll());
}

void tst_HttpParts::contentTypes()
{
    // The suffix is matched without regard to case.
    QCOMPARE(http::contentTypeFor("app.JS"), QByteArray("text/javascript; charset=utf-8"));
    // Only the last suffix decides: "svg", not "tar".
    QCOMPARE(http::contentTypeFor("a.tar.svg"), QByteArray("image/svg+xml"));
    // Without a suffix the type falls back to plain binary data.
    QCOMPARE(http::contentTypeFor("noext"), QByteArray("application/octet-stream"));
}

QTEST_GUILESS_MAIN(tst_HttpParts)
#include "tst_HttpParts.moc"
