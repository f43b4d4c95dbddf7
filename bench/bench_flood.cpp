// The window under what a hostile terminal sends, offscreen, against a
// scripted terminal of our own on other threads:
// - a pushed delivery of 1 MiB without a line break, 16 MiB of ordinary
//   100-byte messages on the listening port, and a user list of 215 000
//   entries: the time from the moment the last byte was sent until the window
//   has answered Get Work-Mode, a click posted at that moment (and, for the
//   pushes, until the listening panel is quiet);
// - the cost of one appended line in a log of 1 000 and of 100 000 lines,
//   side by side in rounds, and after 300 000 lines (past the height where
//   the log drops its oldest lines).
//
// Usage: bench_flood [--short]

#include "Measure.h"
#include "app/MainWindow.h"
#include "link/CmdClient.h"
#include "ui/hintlog/HintLog.h"
#include "ui/look/AppLook.h"
#include "wire/Wire.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "bench: %s\n", why);
    std::exit(2);
}

bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool readAll(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

QByteArray frame(const QByteArray& payload)
{
    QByteArray f(wire::kHeaderSize, '\0');
    wire::writeHeader(reinterpret_cast<quint8*>(f.data()), quint32(f.size() + payload.size()));
    return f + payload;
}

// A terminal on its own thread: answers the listening address (0x08) and Get
// Work-Mode, and Get User List with the document it was given; calls
// `afterUserList` once that reply is sent.
class ScriptedTerminal
{
public:
    ScriptedTerminal()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(m_listen, 1) != 0)
            fail("the scripted terminal cannot listen");
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedTerminal()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        if (m_conn >= 0)
            ::shutdown(m_conn, SHUT_RDWR);
        m_thread.join();
        if (m_conn >= 0)
            ::close(m_conn);
    }
    quint16 port() const { return m_port; }
    quint16 watchPort() const { return m_watchPort.load(); }
    void setUserList(const QByteArray& doc, std::function<void()> after)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_userList = frame(QByteArray(1, '\0') + doc);
        m_afterUserList = std::move(after);
    }

private:
    void serve()
    {
        m_conn = ::accept(m_listen, nullptr, nullptr);
        if (m_conn < 0)
            return;
        int one = 1;
        ::setsockopt(m_conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<char> request(wire::kSendBufferSize);
        for (;;) {
            char head[wire::kHeaderSize];
            if (!readAll(m_conn, head, sizeof head))
                return;
            const quint32 length = quint32(wire::lengthField(head, sizeof head));
            if (length == 0 || length > request.size() || !readAll(m_conn, request.data(), length))
                return;
            const quint8 code = quint8(request[0]);
            // `request` holds the frame after its header.
            using Addr = wire::DebugAddrFrame;
            if (code == wire::spec(wire::Op::SetDebugAddr).code
                && length >= quint32(Addr::kLength - wire::kHeaderSize))
                m_watchPort = wire::getU16(reinterpret_cast<const quint8*>(request.data())
                    + Addr::kPort - wire::kHeaderSize);
            if (code == wire::spec(wire::Op::GetUserList).code) {
                QByteArray reply;
                std::function<void()> after;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    reply = m_userList;
                    after = m_afterUserList;
                }
                if (!sendAll(m_conn, reply.constData(), size_t(reply.size())))
                    return;
                if (after)
                    after();
                continue;
            }
            // Status 0, or work mode 0 for Get Work-Mode: the same bytes.
            const QByteArray reply = frame(QByteArray(1, '\0'));
            if (!sendAll(m_conn, reply.constData(), size_t(reply.size())))
                return;
        }
    }

    int m_listen = -1;
    int m_conn = -1;
    quint16 m_port = 0;
    std::atomic<quint16> m_watchPort { 0 };
    std::mutex m_mutex;
    QByteArray m_userList;
    std::function<void()> m_afterUserList;
    std::thread m_thread;
};

// Connects to the listening port from the terminal's address and sends
// `bytes` in writes of `piece` bytes on its own thread; calls `done` after the
// last one. The connection stays open until the object goes.
class Pusher
{
public:
    Pusher(quint16 port, QByteArray bytes, size_t piece, std::function<void()> done)
        : m_bytes(std::move(bytes))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            fail("cannot connect to the listening port");
        m_thread = std::thread([this, piece, done] {
            for (qsizetype at = 0; at < m_bytes.size(); at += qsizetype(piece)) {
                const size_t n = std::min(piece, size_t(m_bytes.size() - at));
                if (!sendAll(m_fd, m_bytes.constData() + at, n))
                    fail("the listening port stopped taking data");
            }
            done();
        });
    }
    ~Pusher()
    {
        m_thread.join();
        ::close(m_fd);
    }

private:
    QByteArray m_bytes;
    int m_fd = -1;
    std::thread m_thread;
};

// On the window's thread: clicks Get Work-Mode when the posted event arrives
// and notes when the answer is in.
class Prober : public QObject
{
public:
    Prober(QPushButton* button, QTextEdit* log, const CmdClient* client)
        : m_button(button)
        , m_log(log)
        , m_client(client)
    {
    }
    // From any thread: the data is in; ask the window now.
    void ask()
    {
        m_sent = Clock::now();
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    bool answered() const { return m_answered; }
    double seconds() const { return std::chrono::duration<double>(m_answer - m_sent).count(); }
    Clock::time_point sentAt() const { return m_sent; }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        // A click waits while a command does (its wait takes no user input);
        // this event does not, so it waits by itself.
        if (m_client->isBusy()) {
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            return true;
        }
        m_button->click();
        m_answer = Clock::now();
        if (!m_log->toPlainText().endsWith(QStringLiteral("Current mode：Empty"))) {
            std::fprintf(stderr, "%s\n", qPrintable(m_log->toPlainText().right(300)));
            fail("Get Work-Mode did not answer");
        }
        m_answered = true;
        return true;
    }

private:
    QPushButton* m_button;
    QTextEdit* m_log;
    const CmdClient* m_client;
    Clock::time_point m_sent;
    Clock::time_point m_answer;
    std::atomic<bool> m_answered { false };
};

// Runs the window's event loop until `done` or `limitMs`.
bool runUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

struct Flood
{
    double answerS = 0; // until Get Work-Mode answered
    double quietS = 0; // until the listening panel stopped changing (pushes)
    int lines = 0; // lines the receiving log holds afterwards
};

class Window
{
public:
    Window()
    {
        m_window.show();
        m_window.findChild<QLineEdit*>("ipEdit")->setText("127.0.0.1");
        m_window.findChild<QSpinBox*>("portSpin")->setValue(m_terminal.port());
        m_window.findChild<QLineEdit*>("watchPortEdit")->setText("0");
        m_window.findChild<QPushButton*>("openBtn")->click();
        if (m_window.findChild<QPushButton*>("openBtn")->text() != "Refresh Connect")
            fail("the window did not connect");
        if (m_terminal.watchPort() == 0)
            fail("the window did not tell its listening port");
    }
    QTextEdit* infoText() { return m_window.findChild<QTextEdit*>("infoText"); }
    QTextEdit* watchText() { return m_window.findChild<QTextEdit*>("watchText"); }
    QPushButton* button(const char* name) { return m_window.findChild<QPushButton*>(name); }
    ScriptedTerminal& terminal() { return m_terminal; }

    Flood push(const QByteArray& bytes, size_t piece)
    {
        infoText()->clear();
        watchText()->clear();
        Prober prober(button("getModeBtn"), infoText(), m_window.client());
        Flood f;
        {
            Pusher pusher(m_terminal.watchPort(), bytes, piece, [&] { prober.ask(); });
            if (!runUntil([&] { return prober.answered(); }, 600000))
                fail("the window did not answer within 10 minutes");
            f.answerS = prober.seconds();
            // Quiet: no change in the listening panel for 500 ms.
            QTextDocument* doc = watchText()->document();
            int characters = -1;
            QElapsedTimer still;
            still.start();
            runUntil(
                [&] {
                    if (doc->characterCount() != characters) {
                        characters = doc->characterCount();
                        still.restart();
                        f.quietS
                            = std::chrono::duration<double>(Clock::now() - prober.sentAt()).count();
                    }
                    return still.elapsed() >= 500;
                },
                600000);
        }
        runUntil([] { return false; }, 100); // the peer's leaving is shown
        f.lines = watchText()->document()->blockCount();
        return f;
    }

    Flood userList(const QByteArray& doc)
    {
        infoText()->clear();
        Prober prober(button("getModeBtn"), infoText(), m_window.client());
        m_terminal.setUserList(doc, [&] { prober.ask(); });
        button("getUserListBtn")->click();
        if (!runUntil([&] { return prober.answered(); }, 600000))
            fail("the window did not answer within 10 minutes");
        Flood f;
        f.answerS = prober.seconds();
        f.lines = infoText()->document()->blockCount();
        if (f.lines < wire::kEntryLimit) {
            std::fprintf(stderr, "%s\n", qPrintable(infoText()->toPlainText().left(2000)));
            fail("the user list was not shown");
        }
        m_terminal.setUserList(QByteArray(), nullptr);
        return f;
    }

private:
    ScriptedTerminal m_terminal; // before the window, which connects to it
    MainWindow m_window;
};

// Microseconds per appended line, `count` lines, each followed by the
// events the window would process.
double perLineUs(QTextEdit* log, int count)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        hintlog::append(log, QStringLiteral("Data In:door %1 opened for user 1042").arg(i));
        QCoreApplication::processEvents();
    }
    return double(t.nsecsElapsed()) / 1000.0 / count;
}

// Fills `log` with `lines` lines in replies of 10 000; returns the longest
// reply's time in seconds.
double fill(QTextEdit* log, int lines)
{
    QStringList batch;
    double longest = 0;
    QElapsedTimer t;
    for (int i = 0; i < lines; ++i) {
        batch << QStringLiteral("UID:%1, username: user %1, feature count:2").arg(i);
        if (batch.size() == 10000 || i == lines - 1) {
            t.start();
            hintlog::appendLines(log, batch);
            QCoreApplication::processEvents();
            longest = std::max(longest, double(t.nsecsElapsed()) / 1e9);
            batch.clear();
        }
    }
    return longest;
}

} // namespace

int main(int argc, char* argv[])
{
    bench::setUpEnvironment();
    const bool shortRun = bench::shortRun(argc, argv);
    QApplication app(argc, argv);
    // The window's font: a log's height bound trims by its lines' height.
    look::applyAppFont();
    const int rounds = shortRun ? 1 : 3;

    QByteArray messages;
    const int messageMiB = shortRun ? 4 : 16;
    for (int i = 0; messages.size() < messageMiB * (1 << 20); ++i) {
        QByteArray m = "recognized user " + QByteArray::number(i % 5000) + " at door 3, palm, ";
        m += QByteArray(99 - m.size(), '.') + '\n';
        messages += m;
    }
    QByteArray users = R"({"user_list":[0)";
    for (int i = 1; i < 215000; ++i)
        users += ",0";
    users += "]}";

    std::vector<double> unbroken, unbrokenQuiet, flood, floodQuiet, list;
    int unbrokenLines = 0, floodLines = 0, listLines = 0;
    for (int r = 0; r < rounds; ++r) {
        Window w;
        const Flood a = w.push(QByteArray(1 << 20, 'x'), 1 << 16);
        const Flood b = w.push(messages, 100);
        const Flood c = w.userList(users);
        unbroken.push_back(a.answerS);
        unbrokenQuiet.push_back(a.quietS);
        flood.push_back(b.answerS);
        floodQuiet.push_back(b.quietS);
        list.push_back(c.answerS);
        unbrokenLines = a.lines;
        floodLines = b.lines;
        listLines = c.lines;
        std::printf("round %d: 1 MiB unbroken %.3f s (quiet %.3f), %d MiB messages %.3f s (quiet "
                    "%.3f), 215 000 users %.3f s\n",
            r + 1, a.answerS, a.quietS, messageMiB, b.answerS, b.quietS, c.answerS);
    }
    std::printf("medians over %d rounds: time from the last byte sent until Get Work-Mode "
                "answered (goal <= 2 s each)\n",
        rounds);
    std::printf("1 MiB pushed without a line break   %7.3f s   panel quiet after %.3f s, %d "
                "lines\n",
        bench::median(unbroken), bench::median(unbrokenQuiet), unbrokenLines);
    std::printf("%2d MiB of 100-byte messages         %7.3f s   panel quiet after %.3f s, %d "
                "lines\n",
        messageMiB, bench::median(flood), bench::median(floodQuiet), floodLines);
    std::printf("user list of 215 000 entries        %7.3f s   hint log %d lines\n",
        bench::median(list), listLines);

    // Two logs of the window's size side by side, measured in turn.
    const int small = 1000;
    const int large = shortRun ? 30000 : 100000;
    // Past the height where Qt's layout of a line takes minutes the log
    // drops its oldest quarter: the third has been given more than that.
    const int beyond = shortRun ? 0 : 300000;
    QTextEdit a, b, c;
    for (QTextEdit* e : { &a, &b, &c }) {
        e->setFixedSize(320, 200);
        e->show();
    }
    fill(&a, small);
    fill(&b, large);
    const double longest = beyond ? fill(&c, beyond) : 0;
    std::vector<double> smallUs, largeUs, beyondUs, ratio;
    for (int r = 0; r < (shortRun ? 3 : 7); ++r) {
        smallUs.push_back(perLineUs(&a, 200));
        largeUs.push_back(perLineUs(&b, 200));
        if (beyond)
            beyondUs.push_back(perLineUs(&c, 200));
        ratio.push_back(largeUs.back() / smallUs.back());
    }
    std::printf("one appended line, log of %6d lines  %8.1f us\n", small, bench::median(smallUs));
    std::printf("one appended line, log of %6d lines  %8.1f us   ratio %.2f   (goal <= 2)\n", large,
        bench::median(largeUs), bench::median(ratio));
    if (beyond)
        std::printf("one appended line after %d lines   %8.1f us   (the log keeps %d; longest "
                    "reply of 10 000 lines %.3f s)\n",
            beyond, bench::median(beyondUs), c.document()->blockCount(), longest);
    return 0;
}
