#pragma once

// Receives what the terminal sends on its own initiative: a TCP server that
// keeps one connection and shows every delivery of bytes as one text line.

#include <QList>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;
class QTextEdit;

class WatchServer : public QObject
{
    Q_OBJECT
public:
    WatchServer(QTextEdit* text, QObject* parent = nullptr);

    void startListen(quint16 port);
    void stopListen();
    // The local IPv4 address that shares the terminal's first three octets.
    bool getLocalAddr(quint8* out, const QString& deviceIp);

    bool isListening() const { return m_listening; }
    quint16 serverPort() const;
    int connectionCount() const { return m_count; }

public slots:
    void newConnAct();
    void disconnAct();
    void dataReadyAct();

private:
    QPointer<QTextEdit> m_text;
    QTcpServer* m_server = nullptr;
    bool m_listening = false;
    int m_count = 0;
    QList<QTcpSocket*> m_conns;
};
