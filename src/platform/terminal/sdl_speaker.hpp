// SPDX-License-Identifier: GPL-3.0-or-later
// The PC speaker as a square wave on the system's audio output (SDL2). Tone changes
// are queued with their time and played a fixed latency later, so a 10 ms blip
// lasts 10 ms; without an audio device the speaker is silent.
//
// SDL is loaded, and the device opened, only when the first tone is due, and the
// device is closed again after a short silence: a program whose sound stays off, or
// that waits quietly for a key, has no audio thread waking it.
#pragma once
#include <array>
#include <cstdint>

namespace term {

struct sdl_library;

class sdl_speaker {
public:
    sdl_speaker() = default;
    sdl_speaker(const sdl_speaker&) = delete;
    sdl_speaker& operator=(const sdl_speaker&) = delete;
    ~sdl_speaker() { close(); }

    // Closes the device (it opens again at the next tone).
    void close();
    // A square wave at tone_hz from now on; 0 for silence.
    void set_tone(unsigned tone_hz);
    // Holds the output while the process is stopped.
    void pause(bool paused);
    // Nanoseconds until the device should be closed (negative: none open, or a tone
    // sounds); the waits wake up then and call idle(), which closes it once the silence
    // has lasted.
    long long close_due_in_ns() const;
    void idle();

private:
    bool open();
    static void fill(void* self, std::uint8_t* stream, int length);
    void generate(std::int16_t* out, int samples);

    struct tone_change {
        std::int64_t at_ns;  // steady clock
        unsigned hz;
    };
    const sdl_library* sdl_ = nullptr;
    bool unavailable_ = false;  // no library or no device: silent for good
    std::uint32_t device_ = 0;
    unsigned requested_hz_ = 0;
    std::int64_t silent_since_ns_ = 0;  // when the last tone was switched off
    std::array<tone_change, 1024> queue_{};
    std::size_t head_ = 0, count_ = 0;

    // Audio thread only: the tone sounding, where the wave is, and which steady-clock
    // time each generated sample stands for (anchor plus its distance in samples).
    unsigned hz_ = 0;
    double phase_ = 0;
    bool anchored_ = false;
    std::int64_t anchor_ns_ = 0;
    std::uint64_t anchor_sample_ = 0;
    std::uint64_t played_ = 0;
};

}  // namespace term
