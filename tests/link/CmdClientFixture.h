#pragma once

// The fixture of the command client's test programs (tst_CmdClient,
// tst_CmdClientLink): before each test a scripted fake terminal, a hint log
// and a client that writes into it, connected; after the test all three go.

#include "FakeTerminal.h"
#include "TestUtil.h"
#include "link/CmdClient.h"

#include <QTextEdit>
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
    QStringList log() const { return testutil::lines(m_hint.get()); }

    std::unique_ptr<FakeTerminal> m_term;
    std::unique_ptr<QTextEdit> m_hint;
    std::unique_ptr<CmdClient> m_client;
};

inline bool CmdClientFixture::connectClient()
{
    return m_client->connectDevice("127.0.0.1", m_term->port());
}

inline void CmdClientFixture::init()
{
    m_term = std::make_unique<FakeTerminal>();
    m_hint = std::make_unique<QTextEdit>();
    m_client = std::make_unique<CmdClient>(m_hint.get());
    QVERIFY(connectClient());
    QTRY_VERIFY(m_term->hasPeer());
    m_hint->clear();
}

inline void CmdClientFixture::cleanup()
{
    m_client.reset();
    m_hint.reset();
    m_term.reset();
}
