/*
 * Carries SIGINT and SIGTERM from the signal handler into Qt event loops. The handler stores the
 * signal number and writes a byte to a socket pair; a notifier on the other end wakes the first
 * Interrupt's loop, which queues a call to each later Interrupt and then runs its own callback.
 * g_mutex guards the list of later ones and the pointer to the first, but the handler takes no
 * lock.
 */
#include "tools/manovactl/Interrupt.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ctl {

namespace {

volatile std::sig_atomic_t g_received = 0;
int g_pipe[2] = { -1, -1 };

// The Interrupts made while the first one lives, and that one.
std::mutex g_mutex;
const Interrupt* g_first = nullptr;
std::vector<std::pair<QObject*, std::function<void()>*>> g_others;

void noteSignal(int signal)
{
    g_received = signal;
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
}

void setHandlers(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Slow system calls that the signal interrupts are restarted where the system allows it,
    // instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void runOn(QObject* context, std::function<void()>* onSignal)
{
    // Queued, so tellOthers() never runs a callback while it holds g_mutex; one that made or
    // destroyed an Interrupt there would deadlock.
    QMetaObject::invokeMethod(
        context, [onSignal] { (*onSignal)(); }, Qt::QueuedConnection);
}

} // namespace

Interrupt::Interrupt(std::function<void()> onSignal)
    : m_onSignal(std::move(onSignal))
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_first) {
            m_context = std::make_unique<QObject>();
            g_others.emplace_back(m_context.get(), &m_onSignal);
            // A signal that came before this one was made is news for it too.
            if (g_received && m_onSignal)
                runOn(m_context.get(), &m_onSignal);
            return;
        }
    }
    // On failure no handler is installed and isActive() stays false.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        char byte;
        (void)!::read(g_pipe[0], &byte, 1);
        tellOthers();
        if (m_onSignal)
            m_onSignal();
    });
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_first = this;
    }
    setHandlers(noteSignal);
}

Interrupt::~Interrupt()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (m_context) {
        g_others.erase(std::remove_if(g_others.begin(), g_others.end(),
                           [this](const auto& o) { return o.first == m_context.get(); }),
            g_others.end());
        // Its queued calls go with the context, on this thread.
        m_context.reset();
        return;
    }
    if (!m_notifier)
        return;
    // The default handlers come back before the sockets close, so noteSignal cannot write to a
    // closed descriptor.
    setHandlers(SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_first = nullptr;
}

void Interrupt::tellOthers()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& o : g_others) {
        if (*o.second)
            runOn(o.first, o.second);
    }
}

int Interrupt::received()
{
    return g_received;
}

const char* Interrupt::name()
{
    // Also gives "SIGINT" while no signal has come, so ask received() first.
    return g_received == SIGTERM ? "SIGTERM" : "SIGINT";
}

} // namespace ctl
