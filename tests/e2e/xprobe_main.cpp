// Starts a program on the X server in $DISPLAY, times it to its main window,
// measures its memory, optionally saves a picture of the window, and closes
// it the way a window manager's close box would.
//
//   sorvanta_xprobe [options] -- PROGRAM [ARGS...]
//     --title TEXT       title of the window to wait for (default "sorvanta")
//     --runs N           start the program N times, one after another (default 1)
//     --warmup N         extra runs first, left out of the figures (default 0)
//     --settle-ms MS     how long the window stays up before the idle memory
//                        is read and the picture taken (default 300)
//     --timeout-s S      deadline for each wait (default 30)
//     --screenshot FILE  save the window as PNG (from the last run)
//
// Prints one line per run and a closing summary line:
//   summary runs=N map_ms_median=.. map_ms_min=.. map_ms_max=.. rss_kib_median=.. width=.. height=..
// Exits non-zero if any run fails to show the window or to exit with status 0.
#include "XProbe.h"

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace xprobe;

namespace {

struct Options {
    std::string title = "sorvanta";
    int runs = 1;
    int warmup = 0;
    int settleMs = 300;
    int timeoutS = 30;
    std::string screenshot;
    std::vector<std::string> program;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "sorvanta_xprobe: %s\n", why);
    std::fprintf(stderr,
                 "usage: sorvanta_xprobe [--title TEXT] [--runs N] [--warmup N] [--settle-ms MS] "
                 "[--timeout-s S] [--screenshot FILE] -- PROGRAM [ARGS...]\n");
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    int i = 1;
    auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc) Usage((std::string(name) + " needs a value").c_str());
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--title") o.title = value("--title");
        else if (a == "--runs") o.runs = std::atoi(value("--runs").c_str());
        else if (a == "--warmup") o.warmup = std::atoi(value("--warmup").c_str());
        else if (a == "--settle-ms") o.settleMs = std::atoi(value("--settle-ms").c_str());
        else if (a == "--timeout-s") o.timeoutS = std::atoi(value("--timeout-s").c_str());
        else if (a == "--screenshot") o.screenshot = value("--screenshot");
        else Usage(("unknown option " + a).c_str());
    }
    for (; i < argc; ++i) o.program.push_back(argv[i]);
    if (o.program.empty()) Usage("no program given");
    if (o.runs < 1 || o.warmup < 0 || o.settleMs < 0 || o.timeoutS < 1) Usage("bad number");
    return o;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Keeps the window up for the settle time; false if the program died meanwhile.
bool Settle(ChildProcess& child, int ms) {
    pollfd p{child.ExitFd(), POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

// Waits until two grabs a little apart agree, so the picture is not caught
// halfway through the first paint.
std::optional<WindowImage> StableGrab(XProbe& probe, uint32_t window, Clock::time_point deadline) {
    std::optional<WindowImage> last = probe.Grab(window);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::optional<WindowImage> next = probe.Grab(window);
        if (last && next && last->pixels == next->pixels) return next;
        last = std::move(next);
    }
    return last;
}

bool SavePng(const WindowImage& image, const std::string& path) {
    QImage out(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.scanLine(y), image.pixels.data() + static_cast<size_t>(y) * image.width,
                    static_cast<size_t>(image.width) * 4);
    return out.save(QString::fromStdString(path), "PNG");
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    const auto timeout = std::chrono::seconds(o.timeoutS);

    std::string error;
    std::unique_ptr<XProbe> probe = XProbe::Open(&error);
    if (!probe) {
        std::fprintf(stderr, "sorvanta_xprobe: %s\n", error.c_str());
        return 1;
    }

    std::vector<double> mapMs, rssKib;
    WindowInfo first;
    bool failed = false;
    for (int run = 1 - o.warmup; run <= o.runs; ++run) {
        const bool last = run == o.runs;
        std::unique_ptr<ChildProcess> child = ChildProcess::Spawn(o.program, &error);
        if (!child) {
            std::fprintf(stderr, "sorvanta_xprobe: %s\n", error.c_str());
            return 1;
        }
        const auto mapped = probe->WaitForMappedWindow(o.title, Clock::now() + timeout, child.get(), &error);
        if (!mapped) {
            std::fprintf(stderr, "run %d: %s\n", run, error.c_str());
            failed = true;
            continue;  // the child is killed as it goes out of scope
        }
        const double map = Ms(mapped->at - child->StartedAt());
        const long rssAtMap = child->ResidentKiB().value_or(-1);
        const WindowInfo info = probe->Describe(mapped->window);
        if (!Settle(*child, o.settleMs)) {
            std::fprintf(stderr, "run %d: the program exited while its window was up\n", run);
            failed = true;
            continue;
        }
        const long rssIdle = child->ResidentKiB().value_or(-1);

        if (last && !o.screenshot.empty()) {
            const auto image = StableGrab(*probe, mapped->window, Clock::now() + timeout);
            if (!image || !SavePng(*image, o.screenshot)) {
                std::fprintf(stderr, "sorvanta_xprobe: could not save %s\n", o.screenshot.c_str());
                failed = true;
            }
        }

        const Clock::time_point closeAt = Clock::now();
        probe->RequestClose(mapped->window);
        const auto status = child->WaitForExit(Clock::now() + timeout);
        const double closeMs = Ms(Clock::now() - closeAt);
        const bool clean = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
        std::printf("%s %d: map_ms=%.1f rss_at_map_kib=%ld rss_idle_kib=%ld size=%dx%d close_ms=%.1f exit=%s\n",
                    run <= 0 ? "warmup" : "run", run <= 0 ? run + o.warmup : run, map, rssAtMap, rssIdle,
                    info.width, info.height, closeMs,
                    !status                ? "timeout"
                    : WIFEXITED(*status)   ? std::to_string(WEXITSTATUS(*status)).c_str()
                                           : ("signal " + std::to_string(WTERMSIG(*status))).c_str());
        std::fflush(stdout);
        if (!clean) failed = true;
        if (run <= 0) continue;
        if (mapMs.empty()) first = info;
        mapMs.push_back(map);
        rssKib.push_back(static_cast<double>(rssIdle));
    }

    if (!mapMs.empty()) {
        std::printf("summary runs=%zu map_ms_median=%.1f map_ms_min=%.1f map_ms_max=%.1f rss_kib_median=%.0f "
                    "width=%d height=%d\n",
                    mapMs.size(), Median(mapMs), *std::min_element(mapMs.begin(), mapMs.end()),
                    *std::max_element(mapMs.begin(), mapMs.end()), Median(rssKib), first.width, first.height);
    }
    return failed ? 1 : 0;
}
