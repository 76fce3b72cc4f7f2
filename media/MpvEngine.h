#pragma once
// The program's one libmpv core: its options, its event pump and its
// requests. Knows nothing of files or plays (MpvPlayer does).
//
// Threads: every call is made on the window thread. libmpv's wakeup callback
// only posts a drain to the window thread (CoalescedWakeup); events are taken
// with mpv_wait_event on the window thread only, and nothing calls libmpv
// from a callback.
//
// The window thread never blocks on the core: while the core shows a frame
// it may wait for that frame to be rendered, and a synchronous call from the
// rendering thread would then stall both (libmpv breaks such a deadlock only
// by a 0.2 s timeout). So every request is asynchronous. Where a caller must
// have the answer before it returns, Await waits for the reply event in short
// slices, serving the video output (`serve`) between them.

#include "CoalescedWakeup.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <unordered_set>

struct mpv_handle;
struct mpv_event;

class MpvEngine : public QObject {
    Q_OBJECT
public:
    // Creates and starts the core with the program's options; throws
    // Exception when it cannot.
    MpvEngine();
    ~MpvEngine() override;

    mpv_handle* Handle() const { return mpv_; }

    // The answer to a request.
    struct Reply {
        int error = 0;
        std::int64_t integer = 0;  // an INT64 property, or a loadfile's playlist entry
        bool hasInteger = false;
        double number = 0.0;       // a DOUBLE property
        bool hasNumber = false;
    };

    // Every event that is not a reply, in the order libmpv gives them.
    std::function<void(const mpv_event&)> onEvent;
    // Called between the slices of every wait (renders announced frames).
    std::function<void()> serve;

    // Takes every queued event now.
    void Drain();

    // Waits, taking events, until `done` holds or `bound` has passed since
    // `clock` started; false on timeout.
    bool WaitUntil(const std::function<bool()>& done, const QElapsedTimer& clock, std::chrono::milliseconds bound);

    // Requests. The awaited forms return an id for Await; the others are
    // sent and forgotten (their order relative to other requests holds).
    std::uint64_t Command(std::initializer_list<const char*> args, bool awaited = false);
    std::uint64_t SetPause(bool pause, bool awaited = false);
    void SetString(const char* name, const QByteArray& value);
    std::uint64_t Get(const char* name, int format);
    // Asks for a property and hands the reply to `answer` when it comes.
    void Ask(const char* name, int format, std::function<void(const Reply&)> answer);
    // loadfile; returns the new playlist entry's id, throws Exception when
    // libmpv refuses. `mode` is "replace" or "append".
    std::uint64_t LoadFile(const QByteArray& target, const char* mode, const QByteArray& options);

    std::optional<Reply> Await(std::uint64_t request, const QElapsedTimer& clock, std::chrono::milliseconds bound);
    // Await within the request bound (a reply comes in well under a ms
    // unless something is badly wrong, and then the caller goes on).
    std::optional<Reply> Await(std::uint64_t request);

    static constexpr std::chrono::milliseconds kRequestWait{2000};

private:
    static void OnWakeup(void* self);
    void Handle(const mpv_event& event);

    mpv_handle* mpv_ = nullptr;
    CoalescedWakeup wakeup_;
    std::uint64_t nextRequest_ = 1;
    std::unordered_set<std::uint64_t> awaited_;             // requested, reply not yet come
    std::unordered_map<std::uint64_t, Reply> replies_;       // come, not yet taken by Await
    std::unordered_map<std::uint64_t, std::function<void(const Reply&)>> asked_;
};
