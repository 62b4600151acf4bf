// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "drill/tones.hpp"
#include "shell/state.hpp"
#include "support/fixture.hpp"

namespace {

// Plays the drill sounds on a machine whose clock and tone log the tests can read. The first test
// compares the notes heard, the time spent and the booking of a wrong try, with sound on and then
// off. The second leaves out one or both pointers of drill_books to see what is booked then.
// sound_on is shared state, so both tests set it before playing.
class drill_tones : public test::pc_test {};

struct note {
    unsigned hz, ms;
    bool operator==(const note&) const = default;
};

TEST_F(drill_tones, each_tone_with_sound_on_and_off) {
    std::uint16_t count = 0;
    std::int16_t status = 0;
    const drill_books books{&count, &status};
    const std::vector<note> chirp = {{307, 10}, {314, 10}, {321, 10}, {328, 10}, {335, 10},
                                     {342, 10}, {349, 10}, {356, 10}, {363, 10}, {370, 10}};
    const std::vector<note> falling = {{520, 200}, {440, 200}, {360, 200}, {280, 200}, {200, 200}};
    const struct {
        const char* name;
        std::function<void()> play;
        std::vector<note> notes;  // with sound on
        unsigned on_ms, off_ms;   // time taken with sound on and off
        int booked;               // wrong tries booked
    } cases[] = {
        {"right_tone", right_tone, {{300, 30}, {600, 30}, {900, 30}}, 90, 0, 0},
        {"good_chirp", good_chirp, chirp, 100, 0, 0},
        {"wrong_tone", [&] { wrong_tone(books); }, {{300, 1000}}, 1000, 1000, 1},
        {"final_wrong_tone", [&] { final_wrong_tone(books); }, falling, 1000, 1000, 1},
        {"full_field_beep", full_field_beep, {{500, 20}}, 20, 0, 0},
    };
    for (const auto& c : cases) {
        for (const int sound : {1, 0}) {
            SCOPED_TRACE(testing::Message() << c.name << " sound " << sound);
            m.clear_recordings();
            sound_on = static_cast<std::uint8_t>(sound);
            count = 0;
            status = 0;
            const auto start = m.now_ms();
            run(c.play);
            std::vector<note> heard;
            for (const auto& t : m.tones()) heard.push_back({t.hz, static_cast<unsigned>(t.duration_ms)});
            EXPECT_EQ(heard, sound ? c.notes : std::vector<note>{});
            // The wrong-try sounds take their full 1000 ms even when silent, for instance five
            // notes of 200 ms in the falling row; the other sounds take no time at all with sound
            // off.
            EXPECT_EQ(m.now_ms() - start, sound ? c.on_ms : c.off_ms);
            EXPECT_EQ(count, c.booked);
            EXPECT_EQ(status, c.booked);
        }
    }
}

TEST_F(drill_tones, each_drill_books_its_own_way) {
    sound_on = 0;
    std::uint16_t count = 0;
    std::int16_t status = 0;
    // Exercise 2 counts nothing and only sets its status; the game books nothing.
    wrong_tone({nullptr, &status});
    final_wrong_tone({nullptr, &status});
    // Two wrong tries in a row leave 1 and not 2, so the status is assigned rather than added to.
    EXPECT_EQ(status, 1);
    wrong_tone();
    final_wrong_tone({&count, nullptr});
    // Of the last two calls only the second was given a counter, so one try is counted.
    EXPECT_EQ(count, 1);
}

}  // namespace
