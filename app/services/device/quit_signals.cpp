#include "quit_signals.h"

#include "services/device/child_groups.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};

std::atomic_int g_received{0};
// Written by the handlers, read on the UI thread: the loop learns of the signal from the loop.
int g_wake[2] = {-1, -1};

static_assert(std::atomic_int::is_always_lock_free, "read from signal handlers");

extern "C" void quitOnSignal(int sig)
{
    const int savedErrno = errno;
    int none = 0;
    if (!g_received.compare_exchange_strong(none, sig))
        ChildGroups::endThenDie(none);
    ::alarm(QuitSignals::kLimitSeconds);
    const char byte = 'q';
    (void)!::write(g_wake[1], &byte, 1);
    errno = savedErrno;
}

extern "C" void endOverdue(int)
{
    ChildGroups::endThenDie(g_received.load());
}

void setQuitHandler(int sig, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits for the first one's handler to return.
    for (int quit : kQuitSignals)
        sigaddset(&action.sa_mask, quit);
    sigaction(sig, &action, nullptr);
}

}  // namespace

void QuitSignals::install()
{
    if (g_wake[0] >= 0 || ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier =
        new QSocketNotifier(g_wake[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
        }
        // Not quit(): that asks the windows first, and a window with device work under way would
        // ask the user, who may be logging out.
        QCoreApplication::exit(0);
    });
    setQuitHandler(SIGALRM, endOverdue);
    for (int sig : kQuitSignals)
        setQuitHandler(sig, quitOnSignal);
}

int QuitSignals::received()
{
    return g_received.load();
}

void QuitSignals::dieOfReceived()
{
    if (const int sig = g_received.load()) {
        // Dying of a signal flushes nothing.
        std::fflush(nullptr);
        ChildGroups::endThenDie(sig);
    }
}

}  // namespace lumaret
