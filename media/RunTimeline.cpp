#include "RunTimeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

using State = RunTimeline::State;
using Step = RunTimeline::Step;

namespace {

// The life of an entry: every state change there is, and nothing else.
// An entry leaves the timeline when its play's end is reported, or with
// the whole run when the run is halted (Stop, Close, a cut).
const std::vector<RunTimeline::Transition> kTransitions = {
    // from               step                 to
    {State::Queued,   Step::Start,       State::Loading},   // libmpv moved on to it
    {State::Queued,   Step::Drop,        State::Dropped},   // no longer wanted: out of the playlist
    {State::Loading,  Step::Load,        State::Loaded},    // opened; its sound goes into the output
    {State::Loading,  Step::Fail,        State::Failed},    // damaged, empty, a playlist, ...
    {State::Loading,  Step::Drop,        State::Dropped},   // unwanted: cut before it is heard
    {State::Loaded,   Step::FirstSample, State::Sounding},  // the sound before it has ended
    {State::Loaded,   Step::DecodeEnd,   State::Decoded},   // decoded ahead, not heard yet
    {State::Loaded,   Step::Fail,        State::Failed},    // the running play failed
    {State::Loaded,   Step::Drop,        State::Dropped},   // unwanted: cut at its first sample
    {State::Sounding, Step::DecodeEnd,   State::Decoded},   // its last fraction is in the output
    {State::Sounding, Step::Fail,        State::Failed},    // the running play failed
    {State::Decoded,  Step::FirstSample, State::Decoded},   // decoded ahead, now heard
    {State::Decoded,  Step::LastSample,  State::Heard},     // what follows it is heard, or its length
    {State::Decoded,  Step::Drop,        State::Dropped},   // decoded ahead, cut at its first sample
};

bool HasStarted(State s) { return s != State::Queued; }
bool HasLoaded(State s) {
    return s == State::Loaded || s == State::Sounding || s == State::Decoded || s == State::Heard;
}

} // namespace

const std::vector<RunTimeline::Transition>& RunTimeline::Transitions() { return kTransitions; }

const char* RunTimeline::Name(State state) {
    switch (state) {
    case State::Queued: return "queued";
    case State::Loading: return "loading";
    case State::Loaded: return "loaded";
    case State::Sounding: return "sounding";
    case State::Decoded: return "decoded to its end";
    case State::Heard: return "heard to its end";
    case State::Failed: return "failed";
    case State::Dropped: return "dropped";
    }
    return "?";
}

void RunTimeline::Move(Entry& entry, RunTimeline::Step step) {
    for (const Transition& row : kTransitions) {
        if (row.from == entry.state && row.step == step) {
            entry.state = row.to;
            return;
        }
    }
    ++illegal_;  // a step the table has no row for: the state stays
}

RunTimeline::Entry* RunTimeline::Find(Id id) {
    if (id == 0) return nullptr;
    const auto found = std::find_if(run_.begin(), run_.end(), [id](const Entry& e) { return e.id == id; });
    return found == run_.end() ? nullptr : &*found;
}

const RunTimeline::Entry* RunTimeline::Find(Id id) const { return const_cast<RunTimeline*>(this)->Find(id); }

std::optional<State> RunTimeline::StateOf(Id id) const {
    const Entry* e = Find(id);
    return e ? std::optional<State>(e->state) : std::nullopt;
}

std::size_t RunTimeline::QueueBegin() const { return frontOpen_ ? 1 : 0; }

bool RunTimeline::IsQueued(Id id) const {
    for (std::size_t i = QueueBegin(); i < run_.size(); ++i)
        if (run_[i].id == id) return true;
    return false;
}

int RunTimeline::QueuedFiles() const {
    int n = 0;
    for (std::size_t i = QueueBegin(); i < run_.size(); ++i) n += run_[i].silence || run_[i].standIn ? 0 : 1;
    return n;
}

bool RunTimeline::Decoded() const {
    return claimed_ && !run_.empty() && (run_.front().state == State::Decoded || run_.front().state == State::Heard);
}

// The last entry of the chain: the one whose follower is asked for next.
RunTimeline::Id RunTimeline::Frontier() const { return run_.empty() ? 0 : run_.back().id; }

bool RunTimeline::Alive(const Entry& e) const { return e.state != State::Failed && e.state != State::Dropped; }

// The entry whose end comes next: the running play, else the first one
// not yet heard to its end.
std::size_t RunTimeline::Current() const {
    if (claimed_) return 0;
    std::size_t at = 0;
    while (at < run_.size() && run_[at].state == State::Heard) ++at;
    return at;
}

const RunTimeline::Entry* RunTimeline::Follower() const {
    for (std::size_t i = 1; i < run_.size(); ++i)
        if (Alive(run_[i])) return &run_[i];
    return nullptr;
}

// When the front entry's last sample is heard, once libmpv has decoded it
// to its end: at the first sample of the live entry after it, as libmpv
// tells it; where that cannot be read (nothing follows, or it was decoded
// too quickly), at its own first sample plus its length; where neither is
// known, at the first later entry that was read (late by no more than the
// lengths between).
std::optional<RunTimeline::Time> RunTimeline::EndDue(std::size_t at) const {
    if (at >= run_.size() || run_[at].state != State::Decoded) return std::nullopt;
    const Entry& front = run_[at];
    const bool known = front.startsAt && front.seconds;
    const Entry* next = nullptr;
    for (std::size_t i = at + 1; i < run_.size() && !next; ++i)
        if (Alive(run_[i])) next = &run_[i];
    if (next && next->startsAt) return next->startsAt;
    if (next && next->state != State::Decoded) return std::nullopt;  // still to be read
    if (known) return HeardEnd(front);
    // Decoded before it could be read: the first later entry that was.
    for (std::size_t i = at + 1; i < run_.size(); ++i) {
        const Entry& e = run_[i];
        if (!Alive(e)) continue;
        if (e.startsAt) return e.startsAt;
        if (e.state != State::Decoded) return std::nullopt;
    }
    // Nothing follows and the length is unknown: libmpv has drained its own
    // buffer when it goes idle.
    if (idle_ && !front.seconds) return std::max(lastIdle_, resumedAt_);
    return std::nullopt;
}

// When the chain is cut for an entry no longer wanted: kCutLead before its
// first sample.
std::optional<RunTimeline::Time> RunTimeline::CutDue() const {
    const std::optional<Time> at = CutPoint();
    return at ? std::optional<Time>(std::max<Time>(0, *at - kCutLead)) : std::nullopt;
}

// The first started entry that is no longer wanted: the one the chain is
// cut for.
std::optional<std::size_t> RunTimeline::CutEntry() const {
    for (std::size_t i = QueueBegin(); i < run_.size(); ++i)
        if (run_[i].unwanted && HasStarted(run_[i].state) && Alive(run_[i])) return i;
    return std::nullopt;
}

// That entry's first sample: the chain is cut there, so nothing of it is
// heard and all before it is.
std::optional<RunTimeline::Time> RunTimeline::CutPoint() const {
    const std::optional<std::size_t> at = CutEntry();
    if (!at) return std::nullopt;
    const std::size_t i = *at;
    const Entry& e = run_[i];
    // Sounding already (the front, not taken over): at once.
    if (e.state == State::Sounding || (i == 0 && !frontOpen_ && e.state != State::Loading))
        return e.startsAt ? e.startsAt : std::optional<Time>(0);
    if (e.startsAt) return e.startsAt;
    // Decoded before it could be read: where the entry before it ends.
    for (std::size_t j = i; j-- > 0;) {
        if (!Alive(run_[j])) continue;
        if (run_[j].startsAt && run_[j].seconds) return HeardEnd(run_[j]);
        break;
    }
    return std::nullopt;
}

// An entry's last sample by its first and its length, pauses included.
RunTimeline::Time RunTimeline::HeardEnd(const Entry& e) const {
    return *e.startsAt + e.held + Time(std::llround(*e.seconds * 1e9));
}

void RunTimeline::AskFollower(Decisions& out) {
    const Id frontier = Frontier();
    if (closed_ || frontier == 0 || askedFor_ == frontier) return;
    askedFor_ = frontier;
    out.push_back({Decision::AskFollower, frontier});
}

// The last entry of the chain asks for what follows it in time to load it:
// at once when it is short or of unknown length, else as the running
// play's position comes within kNearEndSeconds of its end (and at the
// latest at its hook).
void RunTimeline::AskIfNearEnd(const Entry& e, std::optional<double> position, Decisions& out) {
    if (e.id != Frontier()) return;
    const bool behind = IsQueued(e.id);
    const bool playing = claimed_ && run_.front().id == e.id;
    if (!behind && !playing) return;
    if (!e.seconds || *e.seconds <= kNearEndSeconds || (position && *e.seconds - *position <= kNearEndSeconds))
        AskFollower(out);
}

// Asks when the entry libmpv is on is heard from, until it has been.
void RunTimeline::AskStart(Decisions& out) {
    askAt_.reset();
    if (asking_ || paused_ || startHeld_) return;  // a held output's position moves nowhere
    const Entry* e = Find(startedId_);
    if (!e || (e->state != State::Loaded && e->state != State::Sounding)) return;
    if (e->startsAt && *e->startsAt < lastNow_) return;  // heard already: that is exact
    asking_ = true;
    askEpoch_ = epoch_;
    out.push_back({Decision::AskStart, e->id});
}

// A play into an emptied output (opened, or loaded anew) sounds from the
// moment it is both loaded and let go, which holds until libmpv's
// position says more exactly.
void RunTimeline::FirstSound() {
    if (!fresh_ || paused_ || startHeld_ || run_.empty() || !frontOpen_ || !claimed_) return;
    if (!HasLoaded(run_.front().state)) return;
    if (!run_.front().startsAt) run_.front().startsAt = lastNow_;
    fresh_ = false;
}

void RunTimeline::LetGo(Decisions& out) {
    FirstSound();
    AskStart(out);
}

void RunTimeline::ContinueHook(Decisions& out) {
    holdUntil_.reset();
    if (hook_ == 0) return;
    const std::uint64_t hook = std::exchange(hook_, 0);
    // If the owner named nothing in time, the chain ends here.
    if (endedId_ != 0 && endedId_ == Frontier()) {
        closed_ = true;
        ReleaseStart(out);
    }
    out.push_back({Decision::ContinueHook, 0, hook});
}

void RunTimeline::ReleaseStart(Decisions& out) {
    if (!std::exchange(startHeld_, false)) return;
    startBound_.reset();
    if (paused_) return;
    out.push_back({Decision::Unpause});
    LetGo(out);
}

// libmpv stopped, its playlist emptied, the hook let go (after the stop:
// libmpv then goes idle). The running play, if any, is reported by the
// caller after this.
void RunTimeline::Halt(Decisions& out) {
    out.push_back({Decision::Halt});
    ContinueHook(out);
    run_.clear();
    frontOpen_ = false;
    claimed_ = false;
    reportAt_.reset();
    startHeld_ = false;
    fresh_ = false;
    startBound_.reset();
    closed_ = true;
    askedFor_ = 0;
    droppedId_ = 0;
    joinBound_.reset();
    askAt_.reset();
    idle_ = false;
}

// Removes the queued entries from `index` on, none of which libmpv has
// started; the owner is asked again for what follows the entry before.
void RunTimeline::DropFrom(std::size_t index, Decisions& out) {
    droppedId_ = run_[index].id;
    for (std::size_t i = index; i < run_.size(); ++i) Move(run_[i], Step::Drop);
    run_.erase(run_.begin() + std::ptrdiff_t(index), run_.end());
    // Every playlist entry but the one libmpv is on goes.
    out.push_back({Decision::ClearQueued});
    closed_ = false;
    askedFor_ = 0;
}

// The running play has ended: reported last of all decisions, since the
// owner acts on it at once (takes over what follows, or opens anew).
void RunTimeline::EndPlay(End end, bool halt, Decisions& out) {
    const Id id = run_.front().id;
    if (halt) {
        Halt(out);
    } else {
        run_.pop_front();
        frontOpen_ = false;
        claimed_ = false;
        reportAt_.reset();
        joinBound_.reset();
    }
    report_ = Decision{Decision::ReportEnd, id, 0, 0, end};
}

void RunTimeline::Reset() {
    run_.clear();
    open_ = Open::None;
    frontOpen_ = claimed_ = false;
    reportAt_.reset();
    pollAt_.reset();
    closed_ = true;
    paused_ = false;
    startedId_ = endedId_ = droppedId_ = askedFor_ = 0;
    startHeld_ = false;
    heldAhead_ = 0.0;
    startBound_.reset();
    asking_ = false;
    askAt_.reset();
    joinBound_.reset();
    idle_ = false;
}

// Everything that falls due by `now`, in one place, then the next wake-up.
RunTimeline::Decisions RunTimeline::Settle(Time now, Decisions out) {
    lastNow_ = std::max(lastNow_, now);
    if (!paused_) {
        for (Entry& e : run_)
            if (e.startsAt && *e.startsAt <= now && (e.state == State::Loaded || e.state == State::Decoded))
                Move(e, Step::FirstSample);
    }
    if (!paused_ && !report_) {
        // An unwanted entry in the output: cut at its first sample.
        if (const auto cut = CutDue(); cut && *cut <= now) {
            const Id cutOut = run_[*CutEntry()].id;  // a cut is due only for such an entry
            const std::size_t from = out.size();
            for (std::size_t i = 0; i < run_.size() && !run_[i].unwanted; ++i)
                if (run_[i].state == State::Decoded) Move(run_[i], Step::LastSample);
            for (Entry& e : run_)
                if (e.unwanted && (e.state == State::Loading || e.state == State::Loaded || e.state == State::Decoded))
                    Move(e, Step::Drop);  // not a sample of it heard
            if (claimed_) {
                EndPlay(End::Successful, true, out);
            } else {
                Halt(out);
            }
            for (std::size_t i = from; i < out.size(); ++i)
                if (out[i].kind == Decision::Halt) out[i].id = cutOut;
        }
    }
    // The sounding entry heard to its end: the running play, or (while its
    // owner has not yet taken over) the first entry not heard yet.
    for (std::size_t at = Current(); !paused_ && !report_ && at < run_.size(); at = Current()) {
        const auto due = EndDue(at);
        if (!due || *due > now) break;
        Move(run_[at], Step::LastSample);
        // Its last sample is the first of what follows it.
        for (std::size_t i = at + 1; i < run_.size(); ++i) {
            if (!Alive(run_[i])) continue;
            if (!run_[i].startsAt) run_[i].startsAt = *due;
            break;
        }
        if (at == 0 && claimed_) EndPlay(End::Successful, false, out);
    }
    if (!report_ && claimed_ && reportAt_) EndPlay(End::Successful, false, out);
    // The join bound: a join that never comes ends the play.
    const bool joining = claimed_ && !run_.empty() && run_.front().state == State::Decoded && Follower();
    if (!joining || paused_) {
        joinBound_.reset();
        pollAt_.reset();
    } else {
        if (!joinBound_) joinBound_ = now + kJoinBound;
        // Owners asked as a join nears, whether or not its time is known.
        if (!pollAt_ || *pollAt_ <= now) pollAt_ = now + kJoinPoll;
    }
    if (!report_ && joinBound_ && *joinBound_ <= now) EndPlay(End::Successful, true, out);
    if (holdUntil_ && *holdUntil_ <= now) ContinueHook(out);
    if (startBound_ && *startBound_ <= now) ReleaseStart(out);
    if (askAt_ && *askAt_ <= now) AskStart(out);

    const std::optional<Time> wake = NextWake();
    if (wake != lastWake_) {
        lastWake_ = wake;
        out.push_back(wake ? Decision{Decision::WakeAt, 0, 0, *wake} : Decision{Decision::NoWake});
    }
    if (report_) out.push_back(*std::exchange(report_, std::nullopt));
    return out;
}

std::optional<RunTimeline::Time> RunTimeline::NextWake() const {
    std::optional<Time> wake;
    auto take = [&wake](std::optional<Time> t) {
        if (t && (!wake || *t < *wake)) wake = t;
    };
    take(holdUntil_);
    take(startBound_);
    if (!paused_) {
        take(askAt_);
        take(joinBound_);
        take(CutDue());
        take(pollAt_);
        // Also when the front is not taken over yet: the owners are asked
        // again as what follows it begins to sound.
        take(EndDue(Current()));
        if (claimed_) take(reportAt_);
    }
    return wake;
}

bool RunTimeline::CanQueue() const {
    const bool chained = claimed_ || open_ == Open::Taken || run_.size() > QueueBegin();
    return open_ != Open::None && chained && !closed_;
}

bool RunTimeline::CanTakeOver(Id id) const {
    if (claimed_ || frontOpen_ || run_.empty()) return false;
    const Entry& next = run_.front();
    return next.id == id && HasLoaded(next.state) && !next.unwanted && !next.standIn;
}

// --- The owner --------------------------------------------------------------

RunTimeline::Decisions RunTimeline::Opening(Id id, Time now) {
    lastNow_ = std::max(lastNow_, now);
    opening_ = id;
    openingDecoded_ = false;
    return Settle(now, {});
}

RunTimeline::Decisions RunTimeline::Opened(Id id, std::optional<double> seconds, bool picture, Time now) {
    lastNow_ = std::max(lastNow_, now);
    const bool decoded = std::exchange(opening_, 0) == id && std::exchange(openingDecoded_, false);
    Reset();
    Entry e;
    e.id = id;
    e.state = decoded ? State::Decoded : State::Loaded;
    if (decoded) endedId_ = id;  // its hook is held: the chain goes on from it
    e.seconds = seconds;
    run_.push_back(e);
    open_ = Open::Fresh;
    frontOpen_ = true;
    startedId_ = id;
    // A short file is not let go before what follows it is queued: libmpv
    // decodes it at once, and then needs the next one.
    openShort_ = !picture && (!seconds || *seconds <= kNearEndSeconds);
    return Settle(now, {});
}

RunTimeline::Decisions RunTimeline::Play(Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    if (open_ == Open::None) return out;
    if (open_ == Open::Taken) {
        // Playing since the sound before it ended: arm its end. A pause
        // that came during the join holds it still.
        open_ = Open::Played;
        claimed_ = true;
        if (run_.empty() || run_.front().id != takenId_) {
            // Halted since (a cut after it): what was heard of it is all.
            Entry gone;
            gone.id = takenId_;
            gone.state = State::Heard;
            run_.push_front(gone);
            frontOpen_ = true;
        }
        Entry& front = run_.front();
        if (front.state == State::Heard) reportAt_ = now;  // over before its owner came back
        if (run_.size() == 1 && front.state != State::Decoded && front.state != State::Heard)
            AskIfNearEnd(front, std::nullopt, out);
        return Settle(now, std::move(out));
    }
    paused_ = false;
    ++epoch_;
    if (open_ == Open::Fresh) {
        // Loaded paused at its start by Open: let it run (a short one once
        // what follows it is queued, or at the start bound).
        open_ = Open::Played;
        claimed_ = true;
        fresh_ = true;
        Entry& front = run_.front();
        startHeld_ = openShort_;
        heldAhead_ = front.seconds.value_or(0.0);
        if (startHeld_) startBound_ = now + kStartBound;
        else out.push_back({Decision::Unpause});
        closed_ = false;
        askedFor_ = 0;
        AskIfNearEnd(front, std::nullopt, out);
        if (hook_ != 0) holdUntil_ = now + kHoldBound;  // held since the file's end: the owner's answer is due
        if (!startHeld_) LetGo(out);
        return Settle(now, std::move(out));
    }
    // A later play: loaded again from its start. What was queued behind the
    // play before (its closing silence, still sounding) goes first.
    if (!run_.empty() || hook_ != 0) Halt(out);
    out.push_back({Decision::Unpause});
    out.push_back({Decision::LoadAnew});
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::Replayed(Id id, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Entry e;
    e.id = id;
    run_.push_back(e);
    frontOpen_ = true;
    claimed_ = true;
    fresh_ = true;  // the output was emptied before: it plays from its start
    closed_ = false;
    askedFor_ = 0;
    idle_ = false;
    return Settle(now, {});
}

RunTimeline::Decisions RunTimeline::Stop(Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    if (open_ == Open::None) return out;
    paused_ = false;
    ++epoch_;
    open_ = Open::Played;
    Halt(out);  // unloaded, so a later Play starts it anew
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::Close(Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    if (open_ == Open::None && run_.empty() && hook_ == 0) return out;
    paused_ = false;
    ++epoch_;
    Halt(out);
    open_ = Open::None;
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::SetPaused(bool paused, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    if (!claimed_ || paused == paused_) return out;
    paused_ = paused;
    ++epoch_;
    if (paused) {
        pausedAt_ = now;
        askAt_.reset();
        out.push_back({Decision::Pause});
        return Settle(now, std::move(out));
    }
    // What was to be heard after the pause came is heard later by the
    // pause's length; what was heard before it stays where it was.
    const Time held = now - pausedAt_;
    resumedAt_ = now;
    for (Entry& e : run_) {
        if (!e.startsAt) continue;
        if (*e.startsAt >= pausedAt_) *e.startsAt += held;
        else if (!e.seconds || HeardEnd(e) > pausedAt_) e.held += held;  // sounding when the pause came
    }
    if (!startHeld_) {
        out.push_back({Decision::Unpause});
        LetGo(out);
    }
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::Queued(Id id, bool silence, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    Entry e;
    e.id = id;
    e.silence = silence;
    run_.push_back(e);
    if (silence) closed_ = true;  // the closing silence: nothing comes after it
    ContinueHook(out);
    if (silence || heldAhead_ >= kQuickStartSeconds) ReleaseStart(out);
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::NothingFollows(Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    ContinueHook(out);
    ReleaseStart(out);
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::TakeOver(Id id, Time now) {
    lastNow_ = std::max(lastNow_, now);
    if (!CanTakeOver(id)) return {};
    open_ = Open::Taken;
    frontOpen_ = true;
    takenId_ = id;
    return Settle(now, {});
}

// An entry no longer wanted: out of the playlist if libmpv has not started
// it; else cut at its first sample, once all before it has been heard.
RunTimeline::Decisions RunTimeline::Unwanted(Id id, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    std::size_t i = QueueBegin();
    while (i < run_.size() && run_[i].id != id) ++i;
    if (i == run_.size() || run_[i].unwanted || !Alive(run_[i])) return Settle(now, std::move(out));
    if (run_[i].state == State::Queued) {
        DropFrom(i, out);
    } else {
        run_[i].unwanted = true;
        AskStart(out);
    }
    return Settle(now, std::move(out));
}

// --- libmpv -------------------------------------------------------------------

RunTimeline::Decisions RunTimeline::Started(Id id, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    startedId_ = id;
    if (Entry* e = Find(id)) {
        Move(*e, Step::Start);
        // The entry before it has ended and is played: libmpv's playlist
        // keeps what is still to come.
        if (IsQueued(id)) out.push_back({Decision::RemovePlayed});
    } else if (droppedId_ != 0 && id == droppedId_) {
        // Removed too late: libmpv had moved on to it already. It is cut at
        // its first sample, after the sound before it.
        droppedId_ = 0;
        Entry late;
        late.id = id;
        late.state = State::Loading;
        late.unwanted = true;
        run_.push_back(late);
        closed_ = true;
    }
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::Loaded(Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    if (Entry* e = Find(startedId_)) {
        Move(*e, Step::Load);
        FirstSound();
        AskStart(out);
    }
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::Ended(Id id, Reason reason, bool emptyFile, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    endedId_ = id;
    if (emptyFile) reason = Reason::Eof;  // loaded, but no samples at all: simply ended
    Entry* e = Find(id);
    if (!e && id == opening_) openingDecoded_ = reason == Reason::Eof;  // before Opened
    if (!e) return Settle(now, std::move(out));
    const bool front = &run_.front() == e && frontOpen_;
    if (front && claimed_) {
        if (reason == Reason::Eof) {
            Move(*e, Step::DecodeEnd);
        } else {
            // An error, a playlist, or a stop this player did not ask for.
            Move(*e, Step::Fail);
            EndPlay(End::Failure, true, out);
        }
    } else if (front) {
        if (reason == Reason::Eof) Move(*e, Step::DecodeEnd);  // taken over, not yet played
    } else if (reason == Reason::Eof || (reason == Reason::Error && HasLoaded(e->state))) {
        Move(*e, Step::DecodeEnd);
    } else {
        // A follower that did not load; its owner meets the failure again
        // when it opens it, with the message. Its chain ends here.
        Move(*e, Step::Fail);
        ReleaseStart(out);
    }
    return Settle(now, std::move(out));
}

// libmpv has finished with the entry that ended last and waits for us
// before it picks the next one.
RunTimeline::Decisions RunTimeline::Hook(std::uint64_t hook, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    ContinueHook(out);  // one at a time
    hook_ = hook;
    Entry* ended = IsQueued(endedId_) ? Find(endedId_) : nullptr;
    if (ended && ended->state == State::Failed) {
        // Nothing queued after a file that failed to load may be heard.
        const auto at = std::size_t(ended - &run_.front());
        if (at + 1 < run_.size()) DropFrom(at + 1, out);
        closed_ = true;
        ContinueHook(out);
        return Settle(now, std::move(out));
    }
    const bool atFrontier = endedId_ != 0 && endedId_ == Frontier();
    if ((open_ == Open::Fresh && atFrontier) || (endedId_ != 0 && endedId_ == opening_ && openingDecoded_)) {
        // The file being opened, or opened and not yet played, decoded to
        // its end (a short file, paused, on a busy machine): libmpv waits
        // here until the owner's Play asks what follows. Let go, it would
        // run out of playlist and go idle, and a file queued after that
        // would never start.
        return Settle(now, std::move(out));
    }
    const bool chained = claimed_ || open_ == Open::Taken || run_.size() > QueueBegin();
    const bool live = open_ != Open::None && !closed_ && atFrontier && chained;
    if (!live) {
        ContinueHook(out);
        return Settle(now, std::move(out));
    }
    // Nothing queued behind the entry that ended: the owner names what
    // follows while the output still plays the sound decoded before.
    AskFollower(out);
    holdUntil_ = now + kHoldBound;
    return Settle(now, std::move(out));
}

// libmpv could not open the entry it is on: given up on, a file queued
// behind the sound of earlier ones would have libmpv flush its output, and
// with it the end of that sound. The closing silence opens in its place;
// nothing is queued after it.
RunTimeline::Decisions RunTimeline::LoadFailed(std::uint64_t hook, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    Entry* e = IsQueued(startedId_) ? Find(startedId_) : nullptr;
    if (e && e->state == State::Loading && !e->standIn) {
        e->standIn = true;
        const auto at = std::size_t(e - &run_.front());
        if (at + 1 < run_.size()) DropFrom(at + 1, out);
        closed_ = true;
        out.push_back({Decision::SilenceInstead, e->id});
    }
    out.push_back({Decision::ContinueHook, 0, hook});
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::Idle(Time now) {
    lastNow_ = std::max(lastNow_, now);
    // From a stop made before the open file was loaded anew: not about it.
    if (frontOpen_ && !run_.empty() && run_.front().state == State::Queued) return Settle(now, {});
    // libmpv has nothing left to decode (its output may still hold sound:
    // ends still wait for it). Entries queued that never started will not.
    while (run_.size() > QueueBegin() && run_.back().state == State::Queued) run_.pop_back();
    closed_ = true;
    idle_ = true;
    lastIdle_ = now;
    return Settle(now, {});
}

RunTimeline::Decisions RunTimeline::Stalled(Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    if (claimed_ && !run_.empty()) EndPlay(End::Failure, true, out);
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::Length(Id id, std::optional<double> seconds, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    Entry* e = Find(id);
    if (!e) return Settle(now, std::move(out));
    e->seconds = seconds;
    if (seconds && startHeld_ && startedId_ == id && IsQueued(id)) {
        heldAhead_ += *seconds;
        if (heldAhead_ >= kQuickStartSeconds) ReleaseStart(out);
    }
    AskIfNearEnd(*e, std::nullopt, out);
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::StartsAt(std::optional<double> heardPosition, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    asking_ = false;
    if (paused_ || startHeld_) return Settle(now, std::move(out));  // a held output's position moves nowhere
    if (askEpoch_ != epoch_) {
        // Asked before a pause or a resume: stale.
        askAt_ = now;
        return Settle(now, std::move(out));
    }
    Entry* e = Find(startedId_);
    if (!e || (e->state != State::Loaded && e->state != State::Sounding)) return Settle(now, std::move(out));
    if (heardPosition) {
        e->startsAt = now - Time(std::llround(*heardPosition * 1e9));
        if (*e->startsAt < now) return Settle(now, std::move(out));  // heard already: that is exact
    }
    askAt_ = now + (e->startsAt ? kStartPoll : kStartRetry);
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::Position(std::optional<double> seconds, Time now) {
    lastNow_ = std::max(lastNow_, now);
    Decisions out;
    if (claimed_ && run_.size() == 1 && seconds) AskIfNearEnd(run_.front(), seconds, out);
    return Settle(now, std::move(out));
}

RunTimeline::Decisions RunTimeline::Wake(Time now) { return Settle(now, {}); }
