// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Word-at-a-time byte tests for the decoders and encoders: eight bytes per step in the
// common case of plain ASCII.

#include <QtAlgorithms>
#include <QtGlobal>

#include <cstdint>
#include <cstring>

namespace quillet::byte_scan {

using uchar8 = unsigned char;

inline constexpr std::uint64_t LANE_ONES = 0x0101010101010101ULL;
inline constexpr std::uint64_t LANE_HIGH = 0x8080808080808080ULL;
inline constexpr std::uint64_t LANE_LOW = 0x00FF00FF00FF00FFULL;
inline constexpr std::uint64_t CR_LANES = LANE_ONES * '\r';

inline std::uint64_t load_word(const uchar8 *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// High bit set in some lane when any byte of w equals the byte repeated in pattern. Lanes
// above a real match may be flagged too, so only the first flagged lane is exact.
inline std::uint64_t has_byte(std::uint64_t w, std::uint64_t pattern)
{
    const std::uint64_t v = w ^ pattern;
    return (v - LANE_ONES) & ~v & LANE_HIGH;
}

// Index of the first byte (in memory order) whose lane has its high bit set in mask != 0.
inline int first_lane(std::uint64_t mask)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return int(qCountTrailingZeroBits(quint64(mask)) / 8);
#else
    return int(qCountLeadingZeroBits(quint64(mask)) / 8);
#endif
}

// The first byte from p that is not ASCII or, when StopAtCr, is a CR; e when there is none.
template <bool StopAtCr>
const uchar8 *ascii_run_end(const uchar8 *p, const uchar8 *e)
{
    while (e - p >= 8) {
        const std::uint64_t w = load_word(p);
        std::uint64_t mask = w & LANE_HIGH;
        if constexpr (StopAtCr)
            mask |= has_byte(w, CR_LANES);
        if (mask)
            return p + first_lane(mask);
        p += 8;
    }
    while (p < e && *p < 0x80 && !(StopAtCr && *p == '\r'))
        ++p;
    return p;
}

} // namespace quillet::byte_scan
