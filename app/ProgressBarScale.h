#pragma once
// How the archive component's progress reports map onto the progress bar.
//
// The component reports Position (bytes of this file so far) and Total (the file's size) as
// 32-bit signed numbers, the low 32 bits of unsigned counts. A file of 2 GiB or more therefore
// arrives with a negative Total, which no progress bar takes as its maximum. Both numbers are
// read back as the unsigned counts they are; when the total does not fit a signed maximum,
// both are halved, which keeps the bar's proportion exact to one part in two billion.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace app {

struct ProgressBarValues {
    int Max;
    int Position;
};

inline ProgressBarValues progressBarValues(std::int32_t Position, std::int32_t Total) {
    const auto total = static_cast<std::uint32_t>(Total);
    // The bar holds its position within its range anyway; limiting it here keeps a position
    // that wrapped past 4 GiB from turning negative on the way.
    const auto position = std::min(static_cast<std::uint32_t>(Position), total);
    const int shift = total > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ? 1 : 0;
    return {static_cast<int>(total >> shift), static_cast<int>(position >> shift)};
}

}  // namespace app
