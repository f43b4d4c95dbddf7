// The Message Listening panel: its widgets and Start / Stop Listening.

#include "app/panels/WatchPanel.h"

#include "link/CmdClient.h"
#include "listen/WatchServer.h"
#include "ui/hintlog/HintLog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace app {

WatchPanel::WatchPanel(
    QWidget* window, const PanelContext* context, std::function<QString()> terminalHost)
    : QObject(window)
    , m_context(context)
    , m_terminalHost(std::move(terminalHost))
{
    m_group = new QGroupBox(tr("Message Listening"), window);
    m_group->setObjectName("watchGroup");
    auto* box = new QVBoxLayout(m_group);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Listening Port:"), m_group);
    label->setFixedSize(90, 25);
    row->addWidget(label);
    row->addStretch(0);
    m_watchPortEdit = new QLineEdit(QStringLiteral("60086"), m_group);
    m_watchPortEdit->setObjectName("watchPortEdit");
    m_watchPortEdit->setFixedSize(80, 25);
    row->addWidget(m_watchPortEdit);
    row->addStretch(100);
    m_openWatchBtn = new QPushButton(tr("Start Listening"), m_group);
    m_openWatchBtn->setObjectName("openWatchBtn");
    m_openWatchBtn->setFixedSize(110, 25);
    row->addWidget(m_openWatchBtn, 0, Qt::AlignRight);
    box->addLayout(row);
    m_watchText = hintlog::newLog(m_group, QStringLiteral("watchText"));
    // What the terminal sends is shown here.
    hintlog::attach(m_context->watchServer, &WatchServer::textLine, m_watchText);
    box->addWidget(m_watchText);
    auto* clearBtn = new QPushButton(tr("Clear"), m_group);
    clearBtn->setObjectName("clearWatchTextBtn");
    box->addWidget(clearBtn, 0, Qt::AlignRight);
    connect(m_openWatchBtn, &QPushButton::clicked, this, &WatchPanel::openWatchBtnClickAct);
    connect(clearBtn, &QPushButton::clicked, this, &WatchPanel::clearWatchTextBtnClickAct);
}

WatchPanel::~WatchPanel() = default;

bool WatchPanel::isListening() const
{
    return m_openWatchBtn->text() == tr("Stop Listening");
}

void WatchPanel::clearWatchTextBtnClickAct()
{
    m_watchText->clear();
}

namespace {

// The terminal's address as the Device Connect panel names it. A host name is
// not looked up here, where a blocking lookup would freeze the window: the
// command link resolved it when it connected, so the link's peer is the
// terminal. A null address when neither gives one, so that no peer passes.
QHostAddress terminalAddress(const QString& text, const CmdClient& link)
{
    QHostAddress address(text);
    if (!address.isNull() || text.isEmpty())
        return address;
    return link.peerAddress();
}

} // namespace

void WatchPanel::openWatchBtnClickAct()
{
    WatchServer* watchServer = m_context->watchServer;
    if (m_openWatchBtn->text().trimmed() == tr("Start Listening")) {
        CmdClient* cmdClient = m_context->client;
        const QString deviceIp = m_terminalHost();
        const quint16 asked = quint16(m_watchPortEdit->text().toInt());
        // Only the terminal may connect; set before the first connection can arrive.
        const QHostAddress terminal = terminalAddress(deviceIp, *cmdClient);
        watchServer->setExpectedPeer(terminal);
        // A port held by another program is not ours: the terminal is not
        // told it, and the button stays, so the operator can pick another.
        if (!watchServer->startListen(asked))
            return;
        // The port really listened on: the same as asked, unless 0 let the system choose.
        const quint16 port = watchServer->serverPort() ? watchServer->serverPort() : asked;
        quint8 addr[4] = { 0, 0, 0, 0 };
        // For a host name, the local address shares the network of the address it resolved to.
        bool v4 = false;
        const quint32 resolved = terminal.toIPv4Address(&v4);
        const bool named = QHostAddress(deviceIp).isNull() && v4;
        if (!watchServer->getLocalAddr(addr, named ? QHostAddress(resolved).toString() : deviceIp))
            hintlog::append(m_watchText,
                tr("No local IPv4 address is in the network of the terminal %1.").arg(deviceIp));
        hintlog::append(m_watchText,
            tr("Local Address：%1.%2.%3.%4: %5")
                .arg(addr[0])
                .arg(addr[1])
                .arg(addr[2])
                .arg(addr[3])
                .arg(port));
        cmdClient->setDebugAddr(addr, port);
        m_openWatchBtn->setText(tr("Stop Listening"));
    } else {
        watchServer->stopListen();
        m_openWatchBtn->setText(tr("Start Listening"));
    }
}

} // namespace app
