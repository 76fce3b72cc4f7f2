// The run's timeline against a model of libmpv and of what is heard.
//
// RapidCheck generates sequences of steps: libmpv moving on (a file starts,
// loads, is decoded to its end, its hook, idle), libmpv answering a request,
// its events delivered, time passing (the wake-ups the timeline asked for
// fire), owners answering late or never, pauses, stops, skips, stalls and
// list changes at any point. `World` plays libmpv and the owner (a folder run)
// the way MpvPlayer and the device drive the timeline, executes its
// decisions, and keeps the output as a list of sound segments on its own
// clock: what has been heard, cut or is still to come. Like libmpv, it
// flushes its output when it gives up on a file it could not open. After every step it
// checks:
//  * every play's end is reported exactly once, in order;
//  * no end comes before that play's last sample is heard, nor later than
//    the bound after it;
//  * nothing of an entry the owner no longer wants is heard, and nothing of
//    a wanted one is lost except by the user's stop or skip;
//  * a failure reaches the owner only after the sound before it has ended;
//  * after a stop nothing is pending: no hook held, no wake-up armed;
//  * the timeline takes no step its table has no row for.
// A failing sequence is shortened by RapidCheck to its fewest steps and
// printed, each step by name.

#include "RunTimeline.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Id = RunTimeline::Id;
using Time = RunTimeline::Time;
using D = RunTimeline::Decision;
constexpr Time kMs = RunTimeline::kMs;

// How far libmpv decodes ahead of what is heard (its buffer and the sound
// server's).
constexpr Time kAhead = 400 * kMs;
// An end comes at most this long after its play's last sample (the box of
// a failing follower: 0-50 ms after the sound before it).
constexpr Time kLateBound = 50 * kMs;

// An entry of the owner's list.
struct Item {
    int ms = 0;        // its length
    bool bad = false;  // fails to open (damaged, empty, a playlist, ...)
};

std::string Show(const Item& item) { return item.bad ? "bad" : std::to_string(item.ms) + "ms"; }
void showValue(const Item& item, std::ostream& os) { os << Show(item); }

// libmpv's events and replies, as the player turns them into calls.
struct Event {
    enum Kind { Start, Loaded, End, Hook, Idle, StartReply, LengthReply, LoadFail } kind;
    Id id = 0;
    RunTimeline::Reason reason = RunTimeline::Reason::Eof;
    bool empty = false;
    std::uint64_t hook = 0;
    std::optional<double> number;

    Event(Kind k, Id i = 0, RunTimeline::Reason r = RunTimeline::Reason::Eof, bool e = false, std::uint64_t h = 0)
        : kind(k), id(i), reason(r), empty(e), hook(h) {}
};

struct Request {
    enum Kind { Start, Length } kind;
    Id id = 0;
};

// A file's sound in the output, on the output's clock (it stands while the
// output is paused). Heard from `from` up to `to`, unless cut.
struct Segment {
    Segment() = default;
    Segment(Time f, Time t) : from(f), to(t) {}
    Time from = 0, to = 0;
    std::optional<Time> cutAt;  // flushed from the output then
    bool excused = false;       // lost no more than a cut's lead, for an entry no longer wanted
    Time Stop() const { return cutAt ? std::min(*cutAt, to) : to; }  // may be before `from`: nothing heard
    bool Lost() const { return cutAt && *cutAt < to; }  // some of it never sounds
};

struct Entry {  // in libmpv's playlist
    Id id = 0;
    int item = -1;          // the owner's list entry; -1: the closing silence
    bool runs = false;      // unpaused by its own option
};

class World {
public:
    explicit World(std::vector<Item> items) : items_(std::move(items)) {}

    // ---- checks ------------------------------------------------------------
    std::string fault;  // the first broken promise, with the time
    void Fail(const std::string& what) {
        if (fault.empty()) fault = "at " + std::to_string(now_ / kMs) + " ms: " + what;
    }
    void CheckAfterStep() {
        if (tl_.IllegalSteps() != 0) Fail("a step the table has no row for");
        // Nothing of an entry no longer wanted before it sounded is heard.
        for (Id id : silent_)
            if (const auto s = seg_.find(id); s != seg_.end() && Heard(s->second) > kMs / 1000)
                Fail("entry " + std::to_string(id) + " was heard after it was no longer wanted");
        if (tl_.NextWake() != wake_) Fail("the armed wake-up differs from the timeline's");
    }

    // ---- the run -----------------------------------------------------------
    void Begin() { OpenAndPlay(0); }
    // The user plays the stopped entry again (the file is still open).
    void PlayAgain() {
        if (running_ || !stoppedOpen_) return;
        stoppedOpen_ = false;
        running_ = true;
        user_ = true;
        Run(tl_.Play(now_));
        user_ = false;
    }

    // The user starts the run again once it is over.
    void Again() {
        if (running_ || taking_ != 0 || reported_ != 0) return;
        user_ = true;
        OpenAndPlay(0);
        user_ = false;
    }

    // What a sequence went through, for the distribution RapidCheck prints.
    struct Seen {
        int ends = 0, takeovers = 0, boxes = 0, cuts = 0, pauses = 0;
    } seen;

    // ---- steps ---------------------------------------------------------------
    // libmpv moves on by one step of its own.
    bool EngineStep() {
        if (!requests_.empty()) return false;  // it answers requests between its steps
        switch (phase_) {
        case Phase::Idle:
        case Phase::AwaitHook:
        case Phase::AwaitLoadFail:
            return false;
        case Phase::Next: {
            const Entry* next = NextEntry();
            if (!next) {
                phase_ = Phase::Idle;
                events_.push_back({Event::Idle});
                return true;
            }
            cur_ = *next;
            phase_ = Phase::Starting;
            if (cur_.runs) {
                // A file's own options hold while it plays; libmpv puts the
                // earlier values back when it ends.
                restorePause_ = pause_;
                pause_ = false;
            }
            events_.push_back({Event::Start, cur_.id});
            return true;
        }
        case Phase::Starting:
            if (blocked_) return false;
            if (Bad(cur_)) {
                // libmpv's load-failure hook: it waits for the player.
                phase_ = Phase::AwaitLoadFail;
                hook_ = ++hooks_;
                events_.push_back({Event::LoadFail, cur_.id, {}, false, hook_});
                return true;
            }
            seg_[cur_.id] = Segment{OutEnd(), OutEnd() + Length(cur_)};
            phase_ = Phase::Decoding;
            events_.push_back({Event::Loaded, cur_.id});
            return true;
        case Phase::Decoding: {
            const Segment& s = seg_[cur_.id];
            if (s.to > out_ + kAhead) return false;  // the buffer is full
            const bool empty = s.to == s.from;
            EndCurrent(empty ? RunTimeline::Reason::Error : RunTimeline::Reason::Eof, empty);
            return true;
        }
        }
        return false;
    }

    // libmpv answers the oldest request.
    void Answer() {
        if (requests_.empty()) return;
        const Request r = requests_.front();
        requests_.pop_front();
        Event e{r.kind == Request::Start ? Event::StartReply : Event::LengthReply, r.id};
        if (r.kind == Request::Length) {
            e.number = Length(cur_) / 1e9;
        } else if (phase_ != Phase::Idle && seg_.count(cur_.id)) {
            e.number = double(out_ - seg_[cur_.id].from) / 1e9;
        }
        events_.push_back(e);
    }

    // The window thread takes the next event.
    void Deliver() {
        if (events_.empty()) return;
        const Event e = events_.front();
        events_.pop_front();
        Handle(e);
    }

    // Time passes; the wake-ups that fall due fire. Only once every event
    // and reply has been taken (they are taken within a ms).
    // libmpv and the window thread each take a ms or so for a step: before
    // time passes, libmpv does what it can (but for an open that blocks),
    // and the player takes every event and reply.
    void Advance(Time dt) {
        const Time target = now_ + dt;
        int spins = 0;
        while (now_ < target) {
            if (++spins > 10000) {
                Fail("wake-ups that never let time pass");
                return;
            }
            Rest();
            // Until the wake-up, or until libmpv may decode further.
            Time step = wake_ ? std::clamp(*wake_, now_, target) : target;
            if (phase_ == Phase::Decoding && !Paused() && seg_.count(cur_.id))
                step = std::clamp(seg_[cur_.id].to - kAhead - out_ + now_, now_ + 1, step);
            Pass(step - now_);
            if (wake_ && *wake_ <= now_) {
                AskOwners();
                Run(tl_.Wake(now_));
            }
        }
        Rest();
    }

    void Rest() {
        for (int i = 0; i < 1000; ++i) {
            if (!events_.empty()) Deliver();
            else if (!requests_.empty()) Answer();
            else if (!EngineStep()) return;
        }
        Fail("libmpv and the player never come to rest");
    }

    // An open that blocks (a FIFO, a slow disk) until OpenReturns.
    void BlockOpen() {
        if (phase_ == Phase::Starting || phase_ == Phase::Next) {
            blocked_ = true;
            slowSince_ = now_;
        }
    }
    void OpenReturns() {
        if (blocked_) slowSince_ = now_;  // the lateness it caused counts from here
        blocked_ = false;
    }

    void Tick() {  // the watchdog's position
        if (claimed_ == 0 || !seg_.count(claimed_)) return;
        const Segment& s = seg_[claimed_];
        const double at = double(std::clamp(out_, s.from, s.to) - s.from) / 1e9;
        AskOwners();
        Run(tl_.Position(at, now_));
    }

    // The owner answers the question what follows.
    void OwnerAnswers() {
        if (asked_ == 0) return;
        const Id frontier = std::exchange(asked_, 0);
        // A question about an entry no longer the last of the chain (the
        // run moved on since) is not answered.
        if (tl_.Entries().empty() || tl_.Entries().back().id != frontier) return;
        const auto of = item_.find(frontier);
        if (of == item_.end() || of->second < 0 || gen_.at(frontier) != gen_now_) return;
        const int next = of->second + 1;
        if (!tl_.CanQueue()) {
            if (next >= int(items_.size())) Run(tl_.NothingFollows(now_));
            return;
        }
        const Entry e = Make(next < int(items_.size()) ? next : -1);
        playlist_.push_back(e);
        prepared_.push_back(e.id);
        Run(tl_.Queued(e.id, e.item < 0, now_));
    }

    // The owner acts on an end reported: takes over what follows, or
    // opens it anew (a failing one gives the box, and the run is over).
    void OwnerReacts() {
        if (!reported_) return;
        const Id ended = std::exchange(reported_, 0);
        const int item = item_.count(ended) ? item_[ended] : -1;
        pos_ = item + 1;
        if (item < 0 || pos_ >= int(items_.size())) {
            Close();  // the run's end
            return;
        }
        const auto& entries = tl_.Entries();
        if (!entries.empty() && item_.count(entries.front().id) && item_[entries.front().id] == pos_ &&
            Wanted(entries.front().id) && tl_.CanTakeOver(entries.front().id)) {
            taking_ = entries.front().id;
            prepared_.erase(std::remove(prepared_.begin(), prepared_.end(), taking_), prepared_.end());
            ++seen.takeovers;
            Run(tl_.TakeOver(taking_, now_));
            return;  // Play comes as a step of its own: events may come between
        }
        OpenAndPlay(pos_);
    }

    // The owner's next open is slow: `where` as OpenAndPlay says.
    void SlowOwner(int where) { slowOwner_ = where; }

    void OwnerPlays() {  // after TakeOver
        if (taking_ == 0) return;
        Claim(std::exchange(taking_, 0));
        Run(tl_.Play(now_));
    }

    void SetPaused(bool paused) {
        if (paused && tl_.Playing() && !tl_.Paused()) ++seen.pauses;
        if (!paused && tl_.Paused()) AskOwners();  // the list may have changed meanwhile
        Run(tl_.SetPaused(paused, now_));
    }

    void Stop() {
        if (!running_) return;
        user_ = true;
        claimed_ = 0;
        taking_ = 0;
        reported_ = 0;
        Run(tl_.Stop(now_));
        user_ = false;
        running_ = false;
        stoppedOpen_ = true;
        if (!tl_.Quiet()) Fail("a hook or a wake-up is still pending after the stop");
        // The events libmpv gave before the stop (the player takes them
        // while it waits for the stop): none may leave anything pending.
        while (!events_.empty() || !requests_.empty()) {
            Answer();
            Deliver();
        }
        if (!tl_.Quiet() || hook_ != 0) Fail("a hook or a wake-up is pending after the stop's events");
    }

    // The watchdog finds the running play stalled: it is halted (as the
    // user's stop halts it) and reported failed.
    void Stall() {
        if (claimed_ == 0 || !tl_.Playing()) return;
        user_ = true;
        Run(tl_.Stalled(now_));
        user_ = false;
        if (!tl_.Quiet()) Fail("a hook or a wake-up is still pending after a stall");
    }

    void Skip() {
        if (!running_ || pos_ + 1 >= int(items_.size())) return;
        user_ = true;
        claimed_ = 0;
        taking_ = 0;
        reported_ = 0;
        OpenAndPlay(pos_ + 1);
        user_ = false;
    }

    // The list after the running entry changes: whatever was prepared from
    // the old list is no longer wanted.
    void ChangeList(std::vector<Item> tail) {
        if (!running_) return;
        ++gen_now_;
        items_.resize(std::size_t(pos_ + 1));
        items_.insert(items_.end(), tail.begin(), tail.end());
        for (Id id : prepared_)
            if (!Wanted(id) && item_[id] >= 0 && !Bad(Entry{id, item_[id], false})) {
                const auto s = seg_.find(id);
                if (s == seg_.end() || s->second.from > out_) silent_.push_back(id);
            }
    }

private:
    enum class Phase { Idle, Next, Starting, Decoding, AwaitHook, AwaitLoadFail };

    // The file an entry plays, as it was when the entry was made.
    Item File(const Entry& e) const {
        const auto f = file_.find(e.id);
        return f != file_.end() ? f->second : Item{1000, false};
    }
    Time Length(const Entry& e) const { return File(e).ms * kMs; }
    bool Bad(const Entry& e) const { return File(e).bad; }
    Entry Make(int item) {
        Entry e{++ids_, item};
        file_[e.id] = item >= 0 ? items_.at(std::size_t(item)) : Item{1000, false};
        item_[e.id] = item;
        gen_[e.id] = gen_now_;
        return e;
    }
    bool Wanted(Id id) const {
        return std::find(prepared_.begin(), prepared_.end(), id) != prepared_.end() && gen_.at(id) == gen_now_;
    }
    Time OutEnd() const {
        Time end = out_;
        for (const auto& [id, s] : seg_) end = std::max(end, s.Stop());
        return end;
    }
    Time Heard(const Segment& s) const { return std::max<Time>(0, std::min(out_, s.Stop()) - s.from); }
    bool ToCome(const Segment& s) const { return !s.cutAt && s.to > out_; }
    bool Paused() const { return pause_; }

    const Entry* NextEntry() const {
        auto at = std::find_if(playlist_.begin(), playlist_.end(), [this](const Entry& e) { return e.id == cur_.id; });
        at = at == playlist_.end() ? playlist_.begin() : at + 1;
        return at == playlist_.end() ? nullptr : &*at;
    }

    void EndCurrent(RunTimeline::Reason reason, bool empty) {
        if (cur_.runs) pause_ = restorePause_;
        phase_ = Phase::AwaitHook;
        hook_ = ++hooks_;
        events_.push_back({Event::End, cur_.id, reason, empty});
        events_.push_back({Event::Hook, 0, {}, false, hook_});
    }

    // The output plays on for `dt` (unless paused); last samples are dated.
    void Pass(Time dt) {
        if (!Paused()) {
            for (const auto& [id, s] : seg_)
                if (ToCome(s) && s.to <= out_ + dt && !heardEnd_.count(id)) heardEnd_[id] = now_ + (s.to - out_);
            out_ += dt;
        }
        now_ += dt;
    }

    void Handle(const Event& e) {
        static const char* const kNames[] = {"Start", "Loaded", "End", "Hook", "Idle", "StartReply", "LengthReply", "LoadFail"};
        RC_LOG() << "  " << now_ / kMs << " ms: event " << kNames[e.kind] << ' ' << e.id
                 << (e.number ? " " + std::to_string(*e.number) : std::string()) << '\n';
        AskOwners();
        switch (e.kind) {
        case Event::Start: Run(tl_.Started(e.id, now_)); break;
        case Event::Loaded:
            requests_.push_back({Request::Length, e.id});
            Run(tl_.Loaded(now_));
            break;
        case Event::End: Run(tl_.Ended(e.id, e.reason, e.empty, now_)); break;
        case Event::Hook: Run(tl_.Hook(e.hook, now_)); break;
        case Event::Idle: Run(tl_.Idle(now_)); break;
        case Event::LoadFail: Run(tl_.LoadFailed(e.hook, now_)); break;
        case Event::StartReply: Run(tl_.StartsAt(e.number, now_)); break;
        case Event::LengthReply: Run(tl_.Length(e.id, e.number, now_)); break;
        }
    }

    void AskOwners() {
        for (const RunTimeline::Entry& e : std::vector<RunTimeline::Entry>(tl_.Entries().begin(), tl_.Entries().end()))
            // The closing silence is nobody's: it is never asked about.
            if (tl_.IsQueued(e.id) && !e.silence && !Wanted(e.id)) Run(tl_.Unwanted(e.id, now_));
    }

    // libmpv gives up on a file it could not open: it flushes its output,
    // and what it had decoded of the files before is never heard.
    void GiveUp() {
        for (auto& [id, s] : seg_) {
            if (!ToCome(s)) continue;
            if (s.to > s.from && ((Sounds(id) && Wanted(id)) || id == claimed_))
                Fail("entry " + std::to_string(id) + " was cut short: libmpv gave up on a file and flushed its output");
            s.cutAt = out_;
        }
    }

    // Stops libmpv: its playlist emptied, the output flushed.
    // `leeway`: how much of its end what sounds may lose. A cut for an
    // entry no longer wanted comes a little before that entry's first
    // sample (the stop takes some ms to reach the sound server).
    void HaltEngine(Time leeway = 0) {
        pause_ = true;
        for (auto& [id, s] : seg_) {
            if (!ToCome(s)) continue;
            const bool lost = s.to > s.from && s.to - std::max(out_, s.from) > leeway;
            s.excused = s.to > s.from && !lost;
            s.cutAt = out_;
            const bool wanted = Sounds(id) && Wanted(id);
            if (lost && (wanted || id == claimed_) && !user_)
                Fail("entry " + std::to_string(id) + " was cut short of its end");
        }
        if (phase_ != Phase::Idle) {
            if (phase_ == Phase::Starting || phase_ == Phase::Decoding || phase_ == Phase::AwaitLoadFail)
                events_.push_back({Event::End, cur_.id, RunTimeline::Reason::Other});
            events_.push_back({Event::Idle});
        }
        phase_ = Phase::Idle;
        playlist_.clear();
        blocked_ = false;  // a stop cancels a blocked open
    }

    void Run(const RunTimeline::Decisions& decisions) {
        for (const D& d : decisions) {
            static const char* const kNames[] = {"Unpause",     "Pause",        "LoadAnew",    "ContinueHook",
                                                 "SilenceInstead", "Halt",       "RemovePlayed", "ClearQueued",
                                                 "AskFollower", "AskStart",     "ReportEnd",   "WakeAt",
                                                 "NoWake"};
            RC_LOG() << "    " << now_ / kMs << " ms: " << kNames[d.kind] << ' ' << d.id
                     << (d.kind == D::WakeAt ? " at " + std::to_string(d.at / kMs) + " ms" : std::string()) << '\n';
            Execute(d);
        }
    }

    void Execute(const D& d) {
        switch (d.kind) {
        case D::Unpause: pause_ = false; break;
        case D::Pause: pause_ = true; break;
        case D::LoadAnew: {
            if (phase_ != Phase::Idle) HaltEngine();
            Entry e = Make(pos_);
            e.runs = d.fileUnpause;
            playlist_ = {e};
            cur_ = Entry{};
            phase_ = Phase::Next;
            Claim(e.id);
            Run(tl_.Replayed(e.id, now_));
            break;
        }
        case D::ContinueHook:
            if (hook_ != 0 && d.hook == hook_) {
                hook_ = 0;
                if (phase_ == Phase::AwaitHook) phase_ = Phase::Next;
                if (phase_ == Phase::AwaitLoadFail) {
                    // The silence in its place, or the failure.
                    phase_ = Phase::Starting;
                    if (Bad(cur_)) {
                        GiveUp();
                        EndCurrent(RunTimeline::Reason::Error, false);
                    }
                }
            } else {
                Fail("a hook continued that libmpv does not hold");
            }
            break;
        case D::Halt:
            if (!user_) ++seen.cuts;
            HaltEngine(d.id != 0 ? RunTimeline::kCutLead : 0);
            break;
        case D::RemovePlayed:
            if (!playlist_.empty() && playlist_.front().id != cur_.id) playlist_.pop_front();
            break;
        case D::ClearQueued:
            playlist_.erase(std::remove_if(playlist_.begin(), playlist_.end(),
                                           [this](const Entry& e) { return e.id != cur_.id; }),
                            playlist_.end());
            break;
        case D::SilenceInstead:
            if (phase_ == Phase::AwaitLoadFail && cur_.id == d.id) {
                file_[d.id] = Item{1000, false};
                standIns_.push_back(d.id);
            } else {
                Fail("silence asked for in place of an entry libmpv is not opening");
            }
            break;
        case D::AskFollower: asked_ = d.id; break;
        case D::AskStart: requests_.push_back({Request::Start, d.id}); break;
        case D::ReportEnd: Reported(d.id, d.end); break;
        case D::WakeAt: wake_ = d.at; break;
        case D::NoWake: wake_.reset(); break;
        }
    }

    void Claim(Id id) {
        claimed_ = id;
        claimedAt_ = now_;
    }

    void Reported(Id id, RunTimeline::End end) {
        if (id != claimed_) {
            Fail("end of " + std::to_string(id) + " reported, but the running play is " + std::to_string(claimed_));
            return;
        }
        claimed_ = 0;
        ++seen.ends;
        if (end == RunTimeline::End::Successful) {
            const Segment& s = seg_[id];
            if (s.Lost() && !s.excused) Fail("end of " + std::to_string(id) + " reported, but its sound was cut");
            else if (out_ < (s.excused ? s.Stop() : s.to)) Fail("end of " + std::to_string(id) + " reported before its last sample was heard");
            else if (heardEnd_.count(id) && !blocked_ && slowSince_ < claimedAt_ && now_ - std::max(heardEnd_[id], claimedAt_) > kLateBound)
                Fail("end of " + std::to_string(id) + " reported " +
                     std::to_string((now_ - std::max(heardEnd_[id], claimedAt_)) / kMs) + " ms after its last sample");
        } else {
            Box();
        }
        reported_ = id;
    }

    // A failure reaches the user: all sound before it must have ended.
    void Box() {
        ++seen.boxes;
        for (const auto& [id, s] : seg_)
            if (ToCome(s) && s.to > s.from && Sounds(id))
                Fail("a failure was reported while entry " + std::to_string(id) + " still sounded");
        running_ = false;
    }

    void Close() {
        stoppedOpen_ = false;
        claimed_ = 0;
        Run(tl_.Close(now_));
        running_ = false;
    }

    // The owner opens item `index` (Open: synchronous, paused), then plays it.
    void OpenAndPlay(int index) {
        stoppedOpen_ = false;
        pos_ = index;
        running_ = true;
        prepared_.clear();  // what was prepared from before is given up
        Run(tl_.Close(now_));
        if (phase_ != Phase::Idle) HaltEngine();
        while (!events_.empty()) Deliver();
        requests_.clear();
        const Entry e = Make(index);
        if (Bad(e)) {
            Box();
            return;
        }
        playlist_ = {e};
        cur_ = e;
        pause_ = true;
        phase_ = Phase::Decoding;
        seg_[e.id] = Segment{out_, out_ + Length(e)};
        Run(tl_.Opening(e.id, now_));
        Run(tl_.Started(e.id, now_));
        // On a busy machine libmpv does what it can with the paused file
        // while Open still waits for its length (1) or before its owner's
        // Play (2): a short file is decoded to its end.
        const int slow = std::exchange(slowOwner_, 0);
        if (slow == 1) Rest();
        Run(tl_.Opened(e.id, Length(e) / 1e9, false, now_));
        Claim(e.id);
        if (slow == 2) Rest();
        Run(tl_.Play(now_));
    }

    RunTimeline tl_;
    std::vector<Item> items_;
    Time now_ = 0;           // wall clock
    Time out_ = 0;           // output clock: what has been heard
    std::optional<Time> wake_;
    // libmpv
    std::deque<Entry> playlist_;
    Entry cur_;
    Phase phase_ = Phase::Idle;
    bool pause_ = true;
    bool restorePause_ = true;
    std::uint64_t hook_ = 0, hooks_ = 0;
    std::deque<Event> events_;
    std::deque<Request> requests_;
    Id ids_ = 0;
    std::map<Id, Segment> seg_;
    std::map<Id, Time> heardEnd_;
    // the owner
    std::map<Id, int> item_;
    std::map<Id, Item> file_;
    std::map<Id, int> gen_;
    int gen_now_ = 0;
    std::vector<Id> prepared_;  // queued by the owner, not taken over
    std::vector<Id> silent_;    // no longer wanted before a sample of them was heard
    std::vector<Id> standIns_;  // failed to load, the silence in their place
    bool Sounds(Id id) const {  // an owner's file with sound of its own
        return item_.count(id) && item_.at(id) >= 0 &&
               std::find(standIns_.begin(), standIns_.end(), id) == standIns_.end();
    }
    int pos_ = 0;
    bool running_ = false;
    bool user_ = false;
    bool blocked_ = false;
    bool stoppedOpen_ = false;  // stopped by the user, the file still open
    int slowOwner_ = 0;         // the next open is slow (OpenAndPlay)
    Time slowSince_ = -1;
    Id asked_ = 0, reported_ = 0, taking_ = 0, claimed_ = 0;
    Time claimedAt_ = 0;
};

// ---- the steps RapidCheck chooses from -------------------------------------

struct Model {};
using Cmd = rc::state::Command<Model, World>;

template <typename Self>
struct Simple : Cmd {
    void run(const Model&, World& w) const override {
        static_cast<const Self*>(this)->Do(w);
        w.CheckAfterStep();
        RC_ASSERT(w.fault == "");
    }
};

#define SIMPLE_STEP(Name, body)                                 \
    struct Name : Simple<Name> {                                \
        void Do(World& w) const { body; }                       \
        void show(std::ostream& os) const override { os << #Name; } \
    }

SIMPLE_STEP(EngineStep, (void)w.EngineStep());
SIMPLE_STEP(EngineAnswers, w.Answer());
SIMPLE_STEP(Deliver, w.Deliver());
SIMPLE_STEP(WatchdogTick, w.Tick());
SIMPLE_STEP(OwnerAnswers, w.OwnerAnswers());
SIMPLE_STEP(OwnerReacts, w.OwnerReacts());
SIMPLE_STEP(OwnerPlays, w.OwnerPlays());
SIMPLE_STEP(Pause, w.SetPaused(true));
SIMPLE_STEP(Resume, w.SetPaused(false));
SIMPLE_STEP(StopRun, w.Stop());
SIMPLE_STEP(Skip, w.Skip());
SIMPLE_STEP(Stalls, w.Stall());
SIMPLE_STEP(StartAgain, w.Again());
SIMPLE_STEP(PlayAgain, w.PlayAgain());
SIMPLE_STEP(BlockOpen, w.BlockOpen());
SIMPLE_STEP(OpenReturns, w.OpenReturns());

struct SlowOwner : Simple<SlowOwner> {
    int where = *rc::gen::inRange(1, 3);
    void Do(World& w) const { w.SlowOwner(where); }
    void show(std::ostream& os) const override { os << "SlowOwner " << where; }
};

rc::Gen<Item> GenItem() {
    return rc::gen::weightedOneOf<Item>({
        {6, rc::gen::map(rc::gen::element(0, 20, 100, 300, 1000, 2500), [](int ms) { return Item{ms, false}; })},
        {1, rc::gen::just(Item{0, true})},
    });
}

struct Advance : Simple<Advance> {
    int ms = *rc::gen::element(1, 5, 20, 50, 150, 400, 1000);
    void Do(World& w) const { w.Advance(ms * kMs); }
    void show(std::ostream& os) const override { os << "Advance " << ms << " ms"; }
};

struct ChangeList : Simple<ChangeList> {
    std::vector<Item> tail = *rc::gen::container<std::vector<Item>>(std::size_t(*rc::gen::inRange(0, 4)), GenItem());
    void Do(World& w) const { w.ChangeList(tail); }
    void show(std::ostream& os) const override {
        os << "ChangeList";
        for (const Item& i : tail) os << ' ' << Show(i);
    }
};

RC_GTEST_PROP(RunTimelineModel, EveryOrderOfEvents, ()) {
    // The run: a few entries, short and long, some of which cannot be opened;
    // the first plays.
    std::vector<Item> items = *rc::gen::container<std::vector<Item>>(std::size_t(*rc::gen::inRange(1, 9)), GenItem());
    items.front().bad = false;
    std::ostringstream list;
    for (const Item& i : items) list << Show(i) << ' ';
    RC_LOG() << "run: " << list.str() << '\n';
    World world(items);
    world.Begin();
    RC_ASSERT(world.fault == "");
    // Repeated steps are chosen more often: time and the owner's answers
    // move a run along; libmpv's own steps also come with time passing.
    rc::state::check(Model{}, world,
                     rc::state::gen::execOneOfWithArgs<
                         EngineStep, EngineAnswers, Deliver, Deliver, Advance, Advance, Advance, Advance, WatchdogTick,
                         OwnerAnswers, OwnerAnswers, OwnerAnswers, OwnerReacts, OwnerReacts, OwnerReacts, OwnerPlays,
                         OwnerPlays, Pause, Resume, Resume, StopRun, Skip, Stalls, ChangeList, BlockOpen, OpenReturns, StartAgain,
                         PlayAgain, SlowOwner>());
    RC_CLASSIFY(world.seen.ends >= 3, "3 ends or more");
    RC_CLASSIFY(world.seen.takeovers > 0, "a join taken over");
    RC_CLASSIFY(world.seen.boxes > 0, "a failure reported");
    RC_CLASSIFY(world.seen.cuts > 0, "halted by the timeline");
    RC_CLASSIFY(world.seen.pauses > 0, "paused");
}

// The transition table: every row leaves from a state an entry can be in
// and no two rows say different things for one state and step.
TEST(RunTimelineTable, OneRowPerStateAndStep) {
    const auto& rows = RunTimeline::Transitions();
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            EXPECT_FALSE(rows[i].from == rows[j].from && rows[i].step == rows[j].step) << "rows " << i << " and " << j;
    for (const auto& row : rows) {
        EXPECT_NE(row.from, RunTimeline::State::Heard);
        EXPECT_NE(row.from, RunTimeline::State::Failed);
        EXPECT_NE(row.from, RunTimeline::State::Dropped);
    }
}

} // namespace
