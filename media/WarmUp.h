#pragma once
// The warm-up before the first file: a moment of silence loaded paused,
// which opens the sound output (and finds which one works) and brings in
// the demuxer and decoder code. It stays loaded, paused, until the first
// Open replaces it, so that file finds the output open. Once, for the
// player's life.

#include <cstdint>
#include <functional>

class WarmUp {
public:
    // When the warm-up counts as settled if no output has reported by then.
    static constexpr int kBoundMs = 3000;

    // Loads the silence through `load` (which returns its playlist entry,
    // or throws when libmpv refuses it). `warmed` is called once it has
    // settled. True when the silence is loading: End is then due, at the
    // latest after kBoundMs. Nothing the second time.
    bool Begin(const std::function<std::uint64_t()>& load, std::function<void()> warmed);

    // The sound output is open, or the bound has passed: `settle` gets the
    // silence's entry (to settle the list of outputs while it is still what
    // libmpv is on), then `warmed` is called. Once.
    void End(const std::function<void(std::uint64_t)>& settle);

private:
    bool begun_ = false;
    std::uint64_t id_ = 0;           // the silence, until its output has settled
    std::function<void()> warmed_;
};
