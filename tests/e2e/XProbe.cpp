/*
 * Starts a program and watches, over a plain xcb connection, the top-level windows it puts on the
 * X server. Open must come before Spawn: only maps that arrive after the root window selection are
 * seen by WaitForMappedWindow. That wait sleeps on two descriptors at once, the X socket and the
 * child's pidfd, so either a window event or the child's death wakes it. The window id it returns
 * then feeds Describe, Grab and RequestClose, which are blocking round trips to the server.
 * ChildProcess keeps the wait status once it has reaped the child, and WaitForExit, Kill and the
 * destructor consult it before touching the pid again.
 */
#include "XProbe.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xprobe {

namespace {

// Milliseconds left until the deadline, for poll(); 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
    // The cast drops the fraction, so one millisecond is added back: 250.7 ms left becomes 250 and
    // then 251, and poll() does not wake just short of the deadline. The cap of 60 s keeps the
    // value within an int; callers loop, so a longer wait simply polls again.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 60'000 ? 60'000 : static_cast<int>(left) + 1;
}

// Owns a reply, error or event that xcb allocated with malloc and hands over to the caller. Null
// is a normal value here: it means no reply for a request, and no error for a checked one.
template <typename Reply>
struct Freed {
    Reply* reply;
    explicit Freed(Reply* r) : reply(r) {}
    ~Freed() { std::free(reply); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// The index counts 32-bit words, not bytes, and is not checked, so callers compare the size first.
// memcpy avoids an unaligned read from the byte buffer.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + index * 4, 4);
    return value;
}

} // namespace

// ---------------------------------------------------------------- ChildProcess

std::unique_ptr<ChildProcess> ChildProcess::Spawn(const std::vector<std::string>& argv, std::string* error) {
    if (argv.empty()) {
        *error = "no program given";
        return nullptr;
    }
    // The pointers borrow the strings in argv, which outlive the spawn call; posix_spawn needs the
    // list to end in a null pointer.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::unique_ptr<ChildProcess> child(new ChildProcess);
    // Taken before the spawn, so times measured from it include the cost of creating the process.
    child->started_ = Clock::now();
    // posix_spawn returns the error number instead of setting errno, and takes args[0] as a path
    // without searching PATH. Passing environ gives the child the same DISPLAY that the probe
    // connects to.
    const int rc = posix_spawn(&child->pid_, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        // Keeps the destructor from signalling a pid that was never a child of ours.
        child->pid_ = -1;
        return nullptr;
    }
    // The child has not been reaped yet, so its pid cannot have been reused and the pidfd is sure
    // to refer to it, even if it has already exited.
    child->pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, child->pid_, 0));
    if (child->pidfd_ < 0) {
        *error = std::string("pidfd_open: ") + std::strerror(errno);
        return nullptr;  // the destructor kills and reaps the child
    }
    return child;
}

ChildProcess::~ChildProcess() {
    // A stored status means the child is already reaped and its pid may belong to another process,
    // so it must not be signalled.
    if (pid_ > 0 && !status_) Kill();
    if (pidfd_ >= 0) close(pidfd_);
}

std::optional<int> ChildProcess::WaitForExit(Clock::time_point deadline) {
    // A child can be reaped once; a second waitpid would fail, so later calls answer from the
    // stored status.
    if (status_) return status_;
    for (;;) {
        int status = 0;
        // Checked before the deadline, so a child that has already ended is reported even when the
        // deadline has passed. HasExited relies on this to make a single non-blocking check.
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            return status_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
        pollfd p{pidfd_, POLLIN, 0};
        poll(&p, 1, MillisecondsLeft(deadline));
    }
}

bool ChildProcess::HasExited() { return WaitForExit(Clock::now()).has_value(); }

// Signals through the pidfd, or through the pid when Spawn could not get a pidfd. SIGKILL cannot
// be caught, so the blocking waitpid that follows needs no deadline.
void ChildProcess::Kill() {
    if (pid_ <= 0 || status_) return;
    if (pidfd_ >= 0)
        syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    else
        kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
}

// Reads the first word of each line and skips the rest until the key matches: "VmRSS:   51200 kB"
// yields 51200. A process that has exited but is not yet reaped has no such line, which gives
// nothing.
std::optional<long> ChildProcess::ResidentKiB() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            if (in >> kib) return kib;
            return std::nullopt;
        }
        in.ignore(1 << 16, '\n');
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- XProbe

std::unique_ptr<XProbe> XProbe::Open(std::string* error) {
    std::unique_ptr<XProbe> probe(new XProbe);
    int screenNumber = 0;
    // xcb_connect returns a connection object even on failure, and that too must be disconnected;
    // the destructor does so on the early returns.
    probe->conn_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(probe->conn_)) {
        const char* display = std::getenv("DISPLAY");
        *error = std::string("cannot connect to X display ") + (display ? display : "(DISPLAY unset)");
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(probe->conn_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    probe->root_ = it.data->root;

    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The checked request waits for the server's answer, so the selection is in force by the time
    // Open returns.
    Freed<xcb_generic_error_t> failed(xcb_request_check(
        probe->conn_, xcb_change_window_attributes_checked(probe->conn_, probe->root_, XCB_CW_EVENT_MASK, &mask)));
    if (failed) {
        *error = "cannot watch the root window";
        return nullptr;
    }
    return probe;
}

XProbe::~XProbe() {
    if (conn_) xcb_disconnect(conn_);
}

uint32_t XProbe::Atom(const char* name) {
    Freed<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<uint32_t>(XCB_ATOM_NONE);
}

// The length limit counts 4-byte units, so 1 << 24 allows 64 MiB, ample for icons. A property that
// is not set still gets a reply, with type None and no data, and so ends as an empty vector like a
// failed request.
std::vector<uint8_t> XProbe::Property(uint32_t window, uint32_t property, uint32_t* type) {
    Freed<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24), nullptr));
    if (type) *type = reply ? reply->type : static_cast<uint32_t>(XCB_ATOM_NONE);
    if (!reply) return {};
    const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(reply.reply));
    return std::vector<uint8_t>(data, data + xcb_get_property_value_length(reply.reply));
}

std::string XProbe::WmName(uint32_t window) {
    const std::vector<uint8_t> bytes = Property(window, XCB_ATOM_WM_NAME);
    return std::string(bytes.begin(), bytes.end());
}

std::string XProbe::NetWmName(uint32_t window) {
    const std::vector<uint8_t> bytes = Property(window, Atom("_NET_WM_NAME"));
    return std::string(bytes.begin(), bytes.end());
}

std::optional<XProbe::Mapped> XProbe::WaitForMappedWindow(const std::string& title, Clock::time_point deadline,
                                                          ChildProcess* owner, std::string* error) {
    const uint32_t netWmName = Atom("_NET_WM_NAME");
    // Mapped windows whose title did not match yet; a program may set the
    // title after mapping, so their title changes are watched too.
    std::set<uint32_t> untitled;
    auto matches = [&](uint32_t window) { return WmName(window) == title || NetWmName(window) == title; };

    for (;;) {
        // Drains everything queued before the checks below, so a matching map that has already
        // arrived wins over an exit or a passed deadline. It also matters for poll(): the title
        // requests can pull events off the socket into xcb's own queue, where the descriptor no
        // longer shows them.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(conn_)) {
            Freed<xcb_generic_event_t> event(raw);
            // Taken before the title lookups, so their round trips do not add to the measured
            // time.
            const Clock::time_point at = Clock::now();
            // The top bit marks events sent by another client; masking it lets 147 (19 + 128)
            // count as a map notify, 19.
            switch (event->response_type & 0x7f) {
            case XCB_MAP_NOTIFY: {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(raw);
                if (map->event != root_ || map->override_redirect) break;
                if (matches(map->window)) return Mapped{map->window, at};
                untitled.insert(map->window);
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(conn_, map->window, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(conn_);
                // A title set between the map and this selection sent no event.
                if (matches(map->window)) return Mapped{map->window, at};
                break;
            }
            case XCB_UNMAP_NOTIFY:
                // If the window is mapped again, a new map event brings it back through the first
                // case.
                untitled.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(raw)->window);
                break;
            case XCB_DESTROY_NOTIFY:
                untitled.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(raw)->window);
                break;
            case XCB_PROPERTY_NOTIFY: {
                const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(raw);
                if (!untitled.count(change->window)) break;
                if (change->atom != XCB_ATOM_WM_NAME && change->atom != netWmName) break;
                // For a title set late, the reported time is that of this title change.
                if (matches(change->window)) return Mapped{change->window, at};
                break;
            }
            // Also takes errors from the unchecked selection above, which arrive as events of type
            // 0, for instance when the window has vanished meanwhile.
            default:
                break;
            }
        }
        if (xcb_connection_has_error(conn_)) {
            *error = "the X connection broke";
            return std::nullopt;
        }
        if (owner && owner->HasExited()) {
            *error = "the program exited before mapping a window titled '" + title + "'";
            return std::nullopt;
        }
        if (Clock::now() >= deadline) {
            *error = "no window titled '" + title + "' was mapped in time";
            return std::nullopt;
        }
        // poll() ignores a negative descriptor, and its result is not needed because the loop
        // checks every condition again.
        pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {owner ? owner->ExitFd() : -1, POLLIN, 0}};
        poll(fds, owner ? 2 : 1, MillisecondsLeft(deadline));
    }
}

// Gathers the fields through separate requests, so this is no atomic snapshot. Whatever cannot be
// read keeps its default, as with a window destroyed halfway through.
WindowInfo XProbe::Describe(uint32_t window) {
    WindowInfo info;
    info.id = window;
    info.wmName = WmName(window);
    info.netWmName = NetWmName(window);

    Freed<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr));
    if (geometry) {
        info.x = geometry->x;
        info.y = geometry->y;
        info.width = geometry->width;
        info.height = geometry->height;
    }
    Freed<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr));
    if (attributes) {
        info.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        info.overrideRedirect = attributes->override_redirect;
    }

    const std::vector<uint8_t> pid = Property(window, Atom("_NET_WM_PID"));
    if (pid.size() >= 4) info.pid = Word(pid, 0);

    const uint32_t deleteWindow = Atom("WM_DELETE_WINDOW");
    const std::vector<uint8_t> protocols = Property(window, Atom("WM_PROTOCOLS"));
    for (size_t i = 0; i < protocols.size() / 4; ++i)
        if (Word(protocols, i) == deleteWindow) info.acceptsDelete = true;

    // WM_SIZE_HINTS: flags, x, y, width, height, min w/h, max w/h, ...
    const std::vector<uint8_t> hints = Property(window, XCB_ATOM_WM_NORMAL_HINTS);
    // Nine words reach as far as the maximum height. Flags of 48 (16 + 32) set both hasMin and
    // hasMax; the sizes are copied whatever the flags say, so check those first.
    if (hints.size() >= std::size_t{9} * 4) {
        const uint32_t flags = Word(hints, 0);
        info.hints.userPosition = flags & 1u;
        info.hints.programPosition = flags & 4u;
        info.hints.hasMin = flags & 16u;
        info.hints.hasMax = flags & 32u;
        info.hints.minWidth = static_cast<int>(Word(hints, 5));
        info.hints.minHeight = static_cast<int>(Word(hints, 6));
        info.hints.maxWidth = static_cast<int>(Word(hints, 7));
        info.hints.maxHeight = static_cast<int>(Word(hints, 8));
    }

    // _NET_WM_ICON: width, height, then width * height ARGB words; repeated.
    const std::vector<uint8_t> icon = Property(window, Atom("_NET_WM_ICON"));
    const size_t words = icon.size() / 4;
    // A 16 x 16 image takes 2 + 256 words, so a 32 x 32 one after it starts at word 258 and ends
    // at 1284. An image with no pixels, or one claiming more words than remain, ends the loop and
    // the images before it are kept.
    for (size_t i = 0; i + 2 <= words;) {
        IconImage image;
        image.width = static_cast<int>(Word(icon, i));
        image.height = static_cast<int>(Word(icon, i + 1));
        const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
        if (count == 0 || i + 2 + count > words) break;
        for (size_t k = 0; k < count; ++k) image.argb.push_back(Word(icon, i + 2 + k));
        info.icons.push_back(std::move(image));
        i += 2 + count;
    }
    return info;
}

std::vector<WindowInfo> XProbe::ViewableTopLevels() {
    std::vector<WindowInfo> windows;
    Freed<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.reply);
    for (int i = 0; i < xcb_query_tree_children_length(tree.reply); ++i) {
        WindowInfo info = Describe(children[i]);
        // A window destroyed since the tree was read keeps viewable at false and drops out here.
        if (info.viewable && !info.overrideRedirect) windows.push_back(std::move(info));
    }
    return windows;
}

// With an empty event mask the server delivers the message to the client that created the window.
// True means the server accepted the request, not that the program has closed; use WaitForExit for
// that.
bool XProbe::RequestClose(uint32_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("WM_PROTOCOLS");
    message.data.data32[0] = Atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    Freed<xcb_generic_error_t> failed(xcb_request_check(
        conn_, xcb_send_event_checked(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message))));
    return !failed;
}

std::optional<WindowImage> XProbe::Grab(uint32_t window) {
    Freed<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr));
    if (!geometry) return std::nullopt;
    // The server refuses this for a window that is not viewable or lies partly off the screen, and
    // the result is then nothing.
    Freed<xcb_get_image_reply_t> image(xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr));
    if (!image) return std::nullopt;
    WindowImage out;
    out.width = geometry->width;
    out.height = geometry->height;
    // A 393 x 279 window has 109647 pixels and must come as 438588 bytes; an image with another
    // pixel size or padding fails the check and is not copied.
    const size_t count = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    // 24-bit visuals come as 32 bits a pixel in the server's (little-endian) order.
    if (static_cast<size_t>(xcb_get_image_data_length(image.reply)) != count * 4) return std::nullopt;
    out.pixels.resize(count);
    std::memcpy(out.pixels.data(), xcb_get_image_data(image.reply), count * 4);
    return out;
}

} // namespace xprobe
