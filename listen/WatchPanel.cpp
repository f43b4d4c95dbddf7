// Message Listening panel of the main window.

#include "app/MainWindow.h"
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

QGroupBox* MainWindow::buildWatchPanel()
{
    watchGroup = new QGroupBox(tr("Message Listening"), this);
    watchGroup->setObjectName("watchGroup");
    auto* box = new QVBoxLayout(watchGroup);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Listening Port:"), watchGroup);
    label->setFixedSize(90, 25);
    row->addWidget(label);
    row->addStretch(0);
    watchPortEdit = new QLineEdit(QStringLiteral("60086"), watchGroup);
    watchPortEdit->setObjectName("watchPortEdit");
    watchPortEdit->setFixedSize(80, 25);
    row->addWidget(watchPortEdit);
    row->addStretch(100);
    openWatchBtn = new QPushButton(tr("Start Listening"), watchGroup);
    openWatchBtn->setObjectName("openWatchBtn");
    openWatchBtn->setFixedSize(110, 25);
    row->addWidget(openWatchBtn, 0, Qt::AlignRight);
    box->addLayout(row);
    watchText = hintlog::newLog(watchGroup, QStringLiteral("watchText"));
    box->addWidget(watchText);
    auto* clearBtn = new QPushButton(tr("Clear"), watchGroup);
    clearBtn->setObjectName("clearWatchTextBtn");
    box->addWidget(clearBtn, 0, Qt::AlignRight);
    connect(openWatchBtn, &QPushButton::clicked, this, &MainWindow::openWatchBtnClickAct);
    connect(clearBtn, &QPushButton::clicked, this, &MainWindow::clearWatchTextBtnClickAct);
    return watchGroup;
}

void MainWindow::clearWatchTextBtnClickAct()
{
    watchText->clear();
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

void MainWindow::openWatchBtnClickAct()
{
    if (openWatchBtn->text().trimmed() == tr("Start Listening")) {
        const QString deviceIp = ipEdit->text().trimmed();
        const quint16 asked = quint16(watchPortEdit->text().toInt());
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
            hintlog::append(watchText,
                tr("No local IPv4 address is in the network of the terminal %1.").arg(deviceIp));
        hintlog::append(watchText,
            tr("Local Address：%1.%2.%3.%4: %5")
                .arg(addr[0])
                .arg(addr[1])
                .arg(addr[2])
                .arg(addr[3])
                .arg(port));
        cmdClient->setDebugAddr(addr, port);
        openWatchBtn->setText(tr("Stop Listening"));
    } else {
        watchServer->stopListen();
        openWatchBtn->setText(tr("Start Listening"));
    }
}
