#pragma once
// Watching a real program's windows on an X server, for the launch test, the
// start-up benchmark and the screenshot script.
//
// XProbe connects to $DISPLAY and selects SubstructureNotify on the root
// window as it opens, so a program started afterwards (ChildProcess) cannot
// map its main window unseen. Waiting is driven by X events and by a pidfd
// for the child: no polling, no sleeps; every wait has a deadline.
//
// With no window manager running (the usual case under Xvfb) top-level
// windows are direct children of the root and their geometry is the client
// area itself.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct xcb_connection_t;

namespace xprobe {

using Clock = std::chrono::steady_clock;

// A program started with posix_spawn; killed and reaped on destruction if it
// is still running.
class ChildProcess {
public:
    static std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& argv, std::string* error);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Readable once the process has exited.
    int ExitFd() const { return pidfd_; }
    Clock::time_point StartedAt() const { return started_; }

    // The wait status (as from waitpid) once the process has ended, or
    // nothing if it still runs at the deadline.
    std::optional<int> WaitForExit(Clock::time_point deadline);
    bool HasExited();
    void Kill();

    // The process's resident set (VmRSS) in KiB; nothing once it has gone.
    std::optional<long> ResidentKiB() const;

private:
    ChildProcess() = default;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
    Clock::time_point started_;
};

struct SizeHints {
    bool hasMin = false, hasMax = false, userPosition = false, programPosition = false;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

// One image of _NET_WM_ICON: ARGB pixels, row by row.
struct IconImage {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

struct WindowInfo {
    uint32_t id = 0;
    std::string wmName;     // WM_NAME, as stored
    std::string netWmName;  // _NET_WM_NAME, UTF-8
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool overrideRedirect = false;
    uint32_t pid = 0;  // _NET_WM_PID, 0 when not set
    bool acceptsDelete = false;  // WM_DELETE_WINDOW in WM_PROTOCOLS
    SizeHints hints;
    std::vector<IconImage> icons;
};

// Pixels of a window as the server holds them: 32-bit 0xAARRGGBB words,
// alpha undefined (the caller ignores it).
struct WindowImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

class XProbe {
public:
    // Connects to $DISPLAY and starts watching top-level windows.
    static std::unique_ptr<XProbe> Open(std::string* error);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    struct Mapped {
        uint32_t window = 0;
        Clock::time_point at;  // when the map event arrived
    };
    // Waits for a top-level window titled `title` (WM_NAME or _NET_WM_NAME)
    // to be mapped, counting only maps seen since Open. Gives up at the
    // deadline, or as soon as `owner` exits if one is given.
    std::optional<Mapped> WaitForMappedWindow(const std::string& title, Clock::time_point deadline,
                                              ChildProcess* owner, std::string* error);

    WindowInfo Describe(uint32_t window);
    // All viewable top-level windows, override-redirect ones (menus, tips) left out.
    std::vector<WindowInfo> ViewableTopLevels();

    // Asks the window to close the way a window manager's close box does:
    // a WM_DELETE_WINDOW message.
    bool RequestClose(uint32_t window);
    std::optional<WindowImage> Grab(uint32_t window);

private:
    XProbe() = default;
    uint32_t Atom(const char* name);
    std::vector<uint8_t> Property(uint32_t window, uint32_t property, uint32_t* type = nullptr);
    std::string WmName(uint32_t window);
    std::string NetWmName(uint32_t window);

    xcb_connection_t* conn_ = nullptr;
    uint32_t root_ = 0;
};

} // namespace xprobe
