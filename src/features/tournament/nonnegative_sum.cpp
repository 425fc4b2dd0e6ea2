/*
 * Sums nonnegative doubles without error by treating each as an integer multiple of 2^-1074 and
 * adding it into a wide array of 32-bit digits. add spreads a significand over three neighbouring
 * chunks and leaves carries in their upper halves, normalise moves those carries up, and value
 * rounds once at the end.
 */
#include "features/tournament/nonnegative_sum.h"

#include <bit>
#include <cmath>

namespace lorvane::tournament {
namespace {

// A 53-bit significand shifted by up to 31 needs 84 bits, more than 64.
__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t LOW32 = 0xFFFF'FFFFULL;
// Adds before the chunks' upper halves could overflow.
constexpr std::uint32_t NORMALISE_EVERY = 1U << 30;

}  // namespace

bool NonnegativeSum::add(double x) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t mantissa = bits & ((1ULL << 52) - 1);
    const auto exponent = static_cast<int>((bits >> 52) & 0x7FF);
    if ((bits >> 63) != 0) return mantissa == 0 && exponent == 0;  // only -0.0
    if (exponent == 0x7FF) return false;
    if (exponent == 0 && mantissa == 0) return true;
    // x = significand × 2^(position − 1074).
    const std::uint64_t significand = exponent == 0 ? mantissa : mantissa | (1ULL << 52);
    // Subnormals and exponent 1 share position 0. For 1.0 the exponent 1023 gives position 1022,
    // chunk 31 and shift 30.
    const int position = exponent == 0 ? 0 : exponent - 1;
    const int chunk = position >> 5;
    const Wide shifted = static_cast<Wide>(significand) << (position & 31);
    chunks_[static_cast<std::size_t>(chunk)] += static_cast<std::uint64_t>(shifted) & LOW32;
    chunks_[static_cast<std::size_t>(chunk) + 1] += static_cast<std::uint64_t>(shifted >> 32) & LOW32;
    // The largest finite exponent, 2046, starts at chunk 63 and ends here at 65, which leaves room
    // for carries.
    chunks_[static_cast<std::size_t>(chunk) + 2] += static_cast<std::uint64_t>(shifted >> 64);
    if (++pending_ == NORMALISE_EVERY) normalise();
    return true;
}

void NonnegativeSum::normalise() noexcept {
    // Going upwards lets one pass ripple a carry through all chunks.
    for (int k = 0; k + 1 < CHUNKS; ++k) {
        chunks_[static_cast<std::size_t>(k) + 1] += chunks_[static_cast<std::size_t>(k)] >> 32;
        chunks_[static_cast<std::size_t>(k)] &= LOW32;
    }
    pending_ = 0;
}

double NonnegativeSum::value() const noexcept {
    NonnegativeSum copy = *this;
    copy.normalise();
    const auto& c = copy.chunks_;
    int top = CHUNKS - 1;
    while (top >= 0 && c[static_cast<std::size_t>(top)] == 0) --top;
    if (top < 0) return 0.0;
    const auto bit = [&c](int i) -> std::uint64_t { return (c[static_cast<std::size_t>(i >> 5)] >> (i & 31)) & 1U; };
    const int leading = 32 * top + 63 - std::countl_zero(c[static_cast<std::size_t>(top)]);
    // Keeps 53 bits, or fewer near zero, where nothing is left to round.
    int low = leading > 52 ? leading - 52 : 0;
    std::uint64_t significand = 0;
    for (int i = leading; i >= low; --i) significand = (significand << 1) | bit(i);
    if (low > 0) {
        const bool half = bit(low - 1) != 0;
        bool sticky = false;
        const int below = low - 1;  // bits [0, below) decide ties
        for (int k = 0; k < (below >> 5) && !sticky; ++k) sticky = c[static_cast<std::size_t>(k)] != 0;
        if (!sticky && (below & 31) != 0) {
            sticky = (c[static_cast<std::size_t>(below >> 5)] & ((1ULL << (below & 31)) - 1)) != 0;
        }
        // An exact tie rounds up only when the significand is odd, which leaves it even.
        if (half && (sticky || (significand & 1U) != 0)) {
            ++significand;
            // Rounding up 53 one-bits gives 2^53, so it is halved and low rises by one.
            if ((significand >> 53) != 0) {
                significand >>= 1;
                ++low;
            }
        }
    }
    return std::ldexp(static_cast<double>(significand), low - 1074);
}

}  // namespace lorvane::tournament
