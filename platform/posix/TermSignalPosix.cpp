/*
 * Turns SIGTERM into the Qt signal Received: the handler just writes a byte to a socket pair, and
 * a notifier on the other end emits from the event loop, where ordinary code may run.
 */
#include "TermSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int wakeSockets[2] = {-1, -1};  // [0] written by the handler, [1] read by the event loop

} // namespace

TermSignal::TermSignal(QObject* parent) : QObject(parent) {
    // A second object made while the first lives gets no notifier, so its destructor leaves the
    // shared sockets alone.
    if (wakeSockets[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeSockets) != 0) return;
    notifier_ = new QSocketNotifier(wakeSockets[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        (void)::read(wakeSockets[1], &byte, 1);
        emit Received();
    });
    struct sigaction action = {};
    action.sa_handler = &TermSignal::OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

TermSignal::~TermSignal() {
    if (!notifier_) return;
    // Detach the handler before closing the sockets it writes to.
    std::signal(SIGTERM, SIG_DFL);
    delete notifier_;
    ::close(wakeSockets[0]);
    ::close(wakeSockets[1]);
    wakeSockets[0] = wakeSockets[1] = -1;
}

void TermSignal::OnSignal(int) {
    const char byte = 1;
    (void)!::write(wakeSockets[0], &byte, 1);
}
