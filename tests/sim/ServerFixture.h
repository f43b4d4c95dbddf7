#pragma once

// What the simulator's tests through the tool's own command client share: a
// server on a free port (a month of a few thousand records, quick enrollment
// and recognition, a fixed date) and a client connected to it, made anew for
// each test by init() and removed by cleanup().

#include "TestUtil.h"
#include "documents/JsonDoc.h"
#include "link/CmdClient.h"
#include "ui/hintlog/HintLog.h"
#include "sim/TerminalServer.h"

#include <QTextEdit>
#include <QtTest>

#include <memory>
#include <vector>

namespace simtest {

constexpr int kRecordsPerMonth = 3500;

inline Json::Value parsed(const std::vector<char>& buffer, quint32 length)
{
    Json::Value root;
    if (!documents::jsondoc::parse(buffer.data(), length, &root))
        qWarning("not JSON: %s", QByteArray(buffer.data(), int(length)).constData());
    return root;
}

class ServerFixture
{
protected:
    void startServer()
    {
        sim::ModelOptions o;
        o.users = 3;
        o.recordsPerMonth = kRecordsPerMonth;
        o.enrollMs = 300;
        o.recognitionMs = 200;
        o.today = QDate(2024, 5, 20);
        m_server.reset(new sim::TerminalServer(o));
        QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
        m_hint.reset(new QTextEdit);
        m_client.reset(new CmdClient);
        hintlog::attach(m_client.get(), &CmdClient::hintLine, m_hint.get());
        QVERIFY(m_client->connectDevice("127.0.0.1", m_server->serverPort()));
    }
    void stopServer()
    {
        m_client.reset();
        m_hint.reset();
        m_server.reset();
    }

    QString lastHint() const
    {
        const QStringList l = testutil::lines(m_hint.get());
        return l.isEmpty() ? QString() : l.last();
    }
    // The IDs of the user list, or "failed".
    QList<QByteArray> userIds()
    {
        std::vector<char> buffer(wire::kUserListCapacity);
        quint32 length = 0;
        if (!m_client->getUserList(buffer.data(), &length, int(buffer.size())))
            return { QByteArrayLiteral("failed") };
        QList<QByteArray> ids;
        const Json::Value root = parsed(buffer, length);
        for (const Json::Value& u : root["user_list"])
            ids.append(QByteArray::number(u["id"].asUInt()));
        return ids;
    }

    std::unique_ptr<sim::TerminalServer> m_server;
    std::unique_ptr<QTextEdit> m_hint;
    std::unique_ptr<CmdClient> m_client;
};

} // namespace simtest
