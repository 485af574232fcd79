// SPDX-License-Identifier: MIT
// The text the find benchmarks search: lines of about 60 bytes as a program's
// log gives them, words and numbers of one to seven digits (so some of five),
// now and then a "needle".
#pragma once

#include <cstddef>
#include <iterator>
#include <random>
#include <string>

namespace IoPane::bench {

inline std::string LogLines(int lines, unsigned seed) {
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "worker", "item",
                                  "done",  "in",   "ms",    "queue", "ok",     "retry",
                                  "the",   "of",   "and",   "needle"};
    std::mt19937 random(seed);
    std::string made;
    made.reserve(static_cast<std::size_t>(lines) * 62);
    for (int i = 0; i < lines; ++i) {
        const std::size_t start = made.size();
        while (made.size() - start < 56) {
            if (random() % 10 < 7) {
                made += words[random() % std::size(words)];
            } else {
                for (auto digits = 1 + random() % 7; digits > 0; --digits) {
                    made += static_cast<char>('0' + random() % 10);
                }
            }
            made += ' ';
        }
        made += '\n';
    }
    return made;
}

}  // namespace IoPane::bench
