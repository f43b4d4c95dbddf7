#pragma once

// The fixture of the command client's test programs (tst_CmdClient,
// tst_CmdClientLink): before each test a scripted fake terminal and a client,
// connected, whose hint lines are collected in order; after the test both go.
// No widget: the link's lines are its signal's.

#include "FakeTerminal.h"
#include "link/CmdClient.h"

#include <QStringList>
#include <QtTest>

#include <memory>

inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

class CmdClientFixture
{
protected:
    bool connectClient();
    void init();
    void cleanup();
    QStringList log() const { return m_lines; }

    std::unique_ptr<FakeTerminal> m_term;
    QStringList m_lines; // the client's hint lines, in order
    std::unique_ptr<CmdClient> m_client;
};

inline bool CmdClientFixture::connectClient()
{
    return m_client->connectDevice("127.0.0.1", m_term->port());
}

inline void CmdClientFixture::init()
{
    m_term = std::make_unique<FakeTerminal>();
    m_lines.clear();
    m_client = std::make_unique<CmdClient>();
    QObject::connect(
        m_client.get(), &CmdClient::hintLine, [this](const QString& line) { m_lines << line; });
    QVERIFY(connectClient());
    QTRY_VERIFY(m_term->hasPeer());
    m_lines.clear();
}

inline void CmdClientFixture::cleanup()
{
    m_client.reset();
    m_term.reset();
}
