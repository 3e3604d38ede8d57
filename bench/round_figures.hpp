#pragma once
// A figure measured in rounds that take turns with the figures it is compared with: its median
// round, and the lowest and highest, printed beside it so that a reader sees how far the
// machine's load spread the rounds before trusting a difference.

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

struct RoundFigure {
    double median = 0;
    double low = 0;
    double high = 0;
    std::size_t rounds = 0;
};

inline RoundFigure roundFigure(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double middle = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {.median = middle, .low = values.front(), .high = values.back(), .rounds = n};
}

// "name: median unit (median of n rounds, low to high)", every value times `scale` with
// `decimals` decimals; the figure's value stays the first word after the colon.
inline void printFigure(const char* name, const RoundFigure& figure, double scale, int decimals, const char* unit) {
    std::printf("%s: %.*f %s (median of %zu rounds, %.*f to %.*f)\n", name, decimals, figure.median * scale, unit,
                figure.rounds, decimals, figure.low * scale, decimals, figure.high * scale);
}

}  // namespace bench
