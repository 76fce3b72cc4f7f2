#pragma once
// Which reparse points the Windows file services refuse to follow: those
// that name another file (IsReparseTagNameSurrogate: symbolic links,
// junctions, mount points), as against placeholders of cloud storage and
// similar, which are the file itself. Kept apart so the rule is checked by
// a table (Wine cannot make reparse points).

#include <cstdint>

namespace Platform {

constexpr std::uint32_t kAttributeReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT

constexpr bool IsLinkReparseTag(std::uint32_t tag) { return (tag & 0x20000000u) != 0; }

// True for an entry whose attributes and reparse tag make it a link.
constexpr bool IsLink(std::uint32_t attributes, std::uint32_t tag) {
    return (attributes & kAttributeReparsePoint) != 0 && IsLinkReparseTag(tag);
}

} // namespace Platform
