#include "tools/manovactl/Interrupt.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace ctl {

namespace {

volatile std::sig_atomic_t g_received = 0;
int g_pipe[2] = { -1, -1 };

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
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

Interrupt::Interrupt(std::function<void()> onSignal)
    : m_onSignal(std::move(onSignal))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        char byte;
        (void)!::read(g_pipe[0], &byte, 1);
        if (m_onSignal)
            m_onSignal();
    });
    setHandlers(noteSignal);
}

Interrupt::~Interrupt()
{
    if (!m_notifier)
        return;
    setHandlers(SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int Interrupt::received()
{
    return g_received;
}

const char* Interrupt::name()
{
    return g_received == SIGTERM ? "SIGTERM" : "SIGINT";
}

} // namespace ctl
