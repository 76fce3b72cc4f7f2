/*
 * Runs a one-time preload: Begin keeps the entry and the callback, and End uses up both.
 */
#include "WarmUp.h"

#include "Exception.h"

#include <utility>

bool WarmUp::Begin(const std::function<std::uint64_t()>& load, std::function<void()> warmed) {
    if (std::exchange(begun_, true)) return false;
    warmed_ = std::move(warmed);
    try {
        id_ = load();
    } catch (const Exception&) {
        return false;  // the first Open meets the same trouble and reports it
    }
    return true;
}

void WarmUp::End(const std::function<void(std::uint64_t)>& settle) {
    // Zero means nothing loaded or already settled; cleared first, so a nested End returns.
    const std::uint64_t id = std::exchange(id_, 0);
    if (id == 0) return;
    settle(id);
    if (warmed_) std::exchange(warmed_, {})();
}
