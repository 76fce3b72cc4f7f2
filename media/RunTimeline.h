#pragma once
// The run's handovers as one timeline: the open file and the files queued
// behind it in libmpv's playlist, each with one explicit state, and the
// rules that decide when each play's end is reported, when its follower is
// asked for, when libmpv may go on after a file's end and when the chain is
// cut. No libmpv, no timers, no Qt: the player (MpvPlayer) turns libmpv's
// events and replies into the calls below, and the decisions they return
// into libmpv commands and one timer (WakeAt).
//
// Every entry moves through the states of `State` only along the rows of
// kTransitions (RunTimeline.cpp), the one table of its life:
//
//   Queued -> Loading -> Loaded -> Sounding -> Decoded -> Heard
//   Loaded -> Decoded                 decoded ahead, before a sample is heard
//   Loading -> Failed                 could not be opened
//   Loaded, Sounding -> Failed        the running play failed
//   Queued, Loading, Loaded, Decoded -> Dropped    before a sample is heard
//
// What the rules promise (a model-based test drives them through every
// order of events libmpv can deliver):
//  * Each play's end is reported once, in order, and not before its last
//    sample has been heard: at the first sample of what follows it (a join),
//    or at its own heard length when nothing follows. It comes no later than
//    the next wake-up after that moment.
//  * Nothing of an entry no longer wanted is heard: if its sound is already
//    in the output behind the running play, the chain is cut at its first
//    sample, after the running play's last.
//  * A follower that fails, or that is dropped, never cuts the play before
//    it short: that play's end (and with it the owner's news of the failure)
//    comes once its sound has been heard to its end. A follower that libmpv
//    cannot open has the closing silence opened in its place (given up on,
//    it would make libmpv flush its output): the silence's first sample
//    ends the play before it, as at any join, and its owner, refused the
//    take-over, opens it anew and gets the error.
//  * After Stop or Close nothing is pending: no hook held, no wake-up.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class RunTimeline {
public:
    using Id = std::uint64_t;   // libmpv's playlist entry id
    using Time = std::int64_t;  // ns on the player's monotonic clock

    // Bounds and lengths of the rules, in one place.
    static constexpr Time kMs = 1000000;
    static constexpr double kNearEndSeconds = 2.0;       // a follower is asked for this long before the end
    static constexpr double kQuickStartSeconds = 0.15;   // sound ready before a short first play starts
    static constexpr Time kStartBound = 300 * kMs;       // ... waited for at most this long
    static constexpr Time kHoldBound = 150 * kMs;        // libmpv held after an end for the owner's answer
    static constexpr Time kJoinBound = 1500 * kMs;       // a join that never comes ends the play
    static constexpr Time kJoinPoll = 20 * kMs;          // owners asked this often as a join nears
    static constexpr Time kStartPoll = 20 * kMs;         // a follower's first sample read this often
    static constexpr Time kStartRetry = 2 * kMs;         // ... and this soon when it was not readable
    // A cut for an entry no longer wanted comes this long before its first
    // sample: the stop takes some ms to reach the sound server, and a
    // wake-up may come late (at 2 ms, 5 ms of the unwanted entry were heard
    // once). Nothing of the wrong file is heard; the sound before it may
    // lose up to this much of its end.
    static constexpr Time kCutLead = 40 * kMs;

    enum class State : std::uint8_t {
        Queued,    // in libmpv's playlist, libmpv not on it yet
        Loading,   // libmpv is opening it: everything before it is decoded
        Loaded,    // open, its sound decoded into the output, none heard yet
        Sounding,  // its first sample has been heard
        Decoded,   // decoded to its end: the rest of its sound is in the output
        Heard,     // its last sample has been heard
        Failed,    // could not be opened (or, running, failed while playing)
        Dropped,   // removed before a sample of it was heard
    };
    static const char* Name(State state);

    // What happened to an entry, the only way its state changes.
    enum class Step : std::uint8_t { Start, Load, FirstSample, DecodeEnd, LastSample, Fail, Drop };

    struct Transition {
        State from;
        Step step;
        State to;
    };
    static const std::vector<Transition>& Transitions();

    enum class End { Successful, Failure };

    struct Decision {
        enum Kind : std::uint8_t {
            Unpause,       // the output runs (for good, not as a file's option)
            Pause,         // the output holds
            LoadAnew,      // the open file is loaded again to play from its start; answer with Replayed
            ContinueHook,  // libmpv may go on from the hook `hook` (after an end, or a load failure)
            SilenceInstead,  // libmpv opens the closing silence in place of the file that failed to load
            Halt,          // paused, then stopped: playlist emptied, output flushed;
                           // `id`: the entry no longer wanted it cuts out (0 for any other halt)
            RemovePlayed,  // the entry before the one libmpv is on leaves its playlist
            ClearQueued,   // every playlist entry but the one libmpv is on goes
            AskFollower,   // the owner names what follows `id` (Append or NothingFollows)
            AskStart,      // when is the entry libmpv is on heard from? answer with StartsAt
            ReportEnd,     // the running play `id` has ended, as `end`
            WakeAt,        // call Wake at `at` (replaces the earlier one)
            NoWake,        // no wake-up is needed
        } kind;
        Id id = 0;
        std::uint64_t hook = 0;
        Time at = 0;
        End end = End::Successful;
        // LoadAnew: unpaused only as the file's own option, which libmpv
        // undoes at its end (pausing what follows). The rules never ask for
        // it: the output is unpaused for good first.
        bool fileUnpause = false;
    };
    using Decisions = std::vector<Decision>;

    // --- What the owner does ---------------------------------------------
    // Open has asked libmpv to load `id` paused, and waits for it: its
    // events may come before Opened.
    Decisions Opening(Id id, Time now);
    // Open loaded `id` paused at its start; `seconds` its length when known;
    // `picture` whether it shows one. What was open before is gone (Close).
    Decisions Opened(Id id, std::optional<double> seconds, bool picture, Time now);
    // Play the open file: a fresh one starts, one taken over is armed, any
    // other is loaded anew (LoadAnew, then Replayed with its new entry).
    Decisions Play(Time now);
    Decisions Replayed(Id id, Time now);
    Decisions Stop(Time now);
    Decisions Close(Time now);
    Decisions SetPaused(bool paused, Time now);
    // Whether Append may queue now; if so, queue in libmpv, then Queued.
    bool CanQueue() const;
    Decisions Queued(Id id, bool silence, Time now);
    // The owner has nothing to follow (and no closing silence could go).
    Decisions NothingFollows(Time now);
    // The first queued entry becomes the open file of its owner: only once
    // the play before it has been reported and it has loaded.
    bool CanTakeOver(Id id) const;
    Decisions TakeOver(Id id, Time now);
    // `id`, queued, is no longer wanted. The owners are asked (and their
    // noes told) before every call for an event or reply of libmpv's, every
    // Position, Wake and resume, so that what those decide on (a join
    // above all) is the list as it is now.
    Decisions Unwanted(Id id, Time now);

    // --- What libmpv tells --------------------------------------------------
    enum class Reason { Eof, Error, Other };
    Decisions Started(Id id, Time now);
    Decisions Loaded(Time now);  // of the entry that started last
    Decisions Ended(Id id, Reason reason, bool emptyFile, Time now);
    Decisions Hook(std::uint64_t hook, Time now);
    // libmpv could not open the entry it is on and waits at its load-failure
    // hook `hook`.
    Decisions LoadFailed(std::uint64_t hook, Time now);
    Decisions Idle(Time now);
    // The running play has made no progress for the stall bound: it is
    // halted and reported failed.
    Decisions Stalled(Time now);
    // Replies. Length: `id`'s length in seconds, when known. StartsAt: the
    // position heard of the entry libmpv is on (seconds; may be negative, or
    // nothing when unreadable). Position: the running play's position, at
    // each watchdog tick.
    Decisions Length(Id id, std::optional<double> seconds, Time now);
    Decisions StartsAt(std::optional<double> heardPosition, Time now);
    Decisions Position(std::optional<double> seconds, Time now);
    // The wake-up asked for with WakeAt.
    Decisions Wake(Time now);

    // --- Questions ---------------------------------------------------------
    struct Entry {
        Id id = 0;
        State state = State::Queued;
        bool silence = false;               // the closing silence: nobody's entry
        bool unwanted = false;              // the owner no longer wants it
        bool standIn = false;               // failed to load: the closing silence plays in its place
        std::optional<double> seconds;      // its length, when known
        std::optional<Time> startsAt;       // when its first sample is heard
        Time held = 0;                      // pauses since then
    };
    const std::deque<Entry>& Entries() const { return run_; }
    std::optional<State> StateOf(Id id) const;
    bool Playing() const { return claimed_; }        // the front entry's end is to be reported
    Id PlayId() const { return claimed_ && !run_.empty() ? run_.front().id : 0; }
    bool Paused() const { return paused_; }
    bool TakenOver() const { return open_ == Open::Taken; }  // taken over, not yet played
    bool Decoded() const;                            // the running play is decoded to its end
    bool IsQueued(Id id) const;                      // behind the open file, not yet taken over
    int QueuedFiles() const;                         // owned entries behind the open file
    std::uint64_t HeldHook() const { return hook_; }
    std::optional<Time> NextWake() const;
    bool Quiet() const { return hook_ == 0 && !NextWake(); }
    // Steps the transition table has no row for (each left the state as
    // it was): always 0 unless a rule is wrong.
    unsigned IllegalSteps() const { return illegal_; }

private:
    enum class Open : std::uint8_t { None, Fresh, Taken, Played };

    void Move(Entry& entry, Step step);
    Entry* Find(Id id);
    const Entry* Find(Id id) const;
    Id Frontier() const;
    bool Alive(const Entry& entry) const;
    const Entry* Follower() const;   // the first live entry behind the front
    std::size_t QueueBegin() const;  // where the entries behind the open file begin
    std::size_t Current() const;
    std::optional<Time> EndDue(std::size_t at) const;
    Time HeardEnd(const Entry& e) const;
    std::optional<Time> CutDue() const;
    std::optional<std::size_t> CutEntry() const;
    std::optional<Time> CutPoint() const;
    void AskFollower(Decisions& out);
    void AskIfNearEnd(const Entry& entry, std::optional<double> position, Decisions& out);
    void AskStart(Decisions& out);
    void ContinueHook(Decisions& out);
    void ReleaseStart(Decisions& out);
    void LetGo(Decisions& out);
    void FirstSound();
    void Halt(Decisions& out);
    void DropFrom(std::size_t index, Decisions& out);
    void EndPlay(End end, bool halt, Decisions& out);
    Decisions Settle(Time now, Decisions out);
    void Reset();

    std::deque<Entry> run_;            // libmpv's playlist order; front: the open file or the one sounding
    Open open_ = Open::None;
    bool frontOpen_ = false;           // the front is the open file (else an entry sounding, not yet taken over)
    bool openShort_ = false;
    Id takenId_ = 0;                   // the entry taken over, until played           // the open file is short (or of unknown length) and has no picture
    bool claimed_ = false;             // the front is the running play: its end will be reported
    std::optional<Time> reportAt_;     // the running play was heard to its end before it was played
    bool closed_ = true;               // nothing more may be queued behind the run
    bool paused_ = false;
    Time pausedAt_ = 0;
    Time resumedAt_ = 0;
    std::uint64_t hook_ = 0;           // a hook held until the owner names what follows
    std::optional<Time> holdUntil_;
    Id startedId_ = 0;                 // the entry libmpv is on
    Id opening_ = 0;                   // the entry Open waits for, until Opened
    bool openingDecoded_ = false;      // ... decoded to its end already (a short file, paused)
    Id endedId_ = 0;                   // the entry of the last end
    Id droppedId_ = 0;                 // removed from the playlist, maybe after libmpv took it
    Id askedFor_ = 0;                  // the entry whose follower the owner was asked for
    bool fresh_ = false;               // a play into an emptied output, its first sound not yet dated
    bool startHeld_ = false;           // played, held paused until what follows is queued
    double heldAhead_ = 0.0;           // sound ready meanwhile, s
    std::optional<Time> startBound_;
    bool asking_ = false;              // an AskStart is out
    unsigned askEpoch_ = 0, epoch_ = 0;  // a pause or resume makes an answer under way stale
    std::optional<Time> askAt_;        // the next AskStart
    std::optional<Time> joinBound_;
    std::optional<Time> pollAt_;       // owners asked again as a join nears
    std::optional<Time> lastWake_;     // the wake-up last asked for
    bool idle_ = false;                // libmpv went idle since the running play was decoded
    Time lastIdle_ = 0;
    Time lastNow_ = 0;                 // the latest time told
    std::optional<Decision> report_;   // the end to report, after every other decision
    unsigned illegal_ = 0;
};
