// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc.hpp"
#include "support/chi_square.hpp"
#include "support/fixture.hpp"

namespace {

using test::chi_square_limit;
using test::chi_square_uniform;

// Checks the seeded generator through pc::seed_random and pc::random(n), whose results are used as
// indexes from 0 to n - 1. The generator's state is shared by the whole process, so each test
// seeds it before drawing. Uniformity is judged by a chi-square sum, held against a limit for one
// degree of freedom fewer than the number of possible values.
class random_test : public test::pc_test {};

std::vector<int> draws(std::uint32_t seed, int n, int count) {
    pc::seed_random(seed);
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(pc::random(n));
    return out;
}

TEST_F(random_test, a_seed_fixes_the_draws_and_the_next_seed_gives_others) {
    EXPECT_EQ(draws(4200, 80, 100), draws(4200, 80, 100));
    const std::vector<int> a = draws(4200, 80, 100), b = draws(4201, 80, 100);
    int same = 0;
    // Unrelated draws from 80 values would agree in about 100 / 80 = 1.25 of the 100 places, so a
    // limit of 8 leaves room for chance.
    for (int i = 0; i < 100; ++i) same += a[i] == b[i];
    EXPECT_LT(same, 8) << "seeds one apart draw nearly the same numbers";
}

TEST_F(random_test, first_draws_of_consecutive_seeds_spread_over_the_whole_range) {
    // Seeds as the clock gives them, a hundredth of a second apart: just after midnight,
    // in the morning and late in the day.
    for (const std::uint32_t start : {0u, 3'600'000u, 8'639'000u}) {
        SCOPED_TRACE(start);
        for (int nth : {1, 2, 10}) {
            SCOPED_TRACE(nth);
            std::vector<int> counts(22);
            for (std::uint32_t s = start; s < start + 1000; ++s) {
                pc::seed_random(s);
                int v = 0;
                for (int i = 0; i < nth; ++i) v = pc::random(22);
                ++counts[v];
            }
            for (int v = 0; v < 22; ++v) EXPECT_GT(counts[v], 0) << v;
            EXPECT_LT(chi_square_uniform(counts), chi_square_limit(21));
        }
    }
}

TEST_F(random_test, a_long_run_is_uniform_and_each_draw_independent_of_the_one_before) {
    pc::seed_random(123456);
    std::vector<int> singles(80), pairs(36);
    for (int i = 0; i < 80 * 200; ++i) ++singles[pc::random(80)];
    for (int i = 0; i < 36 * 200; ++i) {
        const int first = pc::random(6);
        // The first draw has its own statement, which fixes the order of the two calls: 2 and then
        // 5 count in cell 2 * 6 + 5 = 17.
        ++pairs[first * 6 + pc::random(6)];
    }
    EXPECT_LT(chi_square_uniform(singles), chi_square_limit(79));
    EXPECT_LT(chi_square_uniform(pairs), chi_square_limit(35));
}

}  // namespace
