// The PC speaker as a square wave on the system's audio output (SDL2). Tone changes
// are queued with their time and played a fixed latency later, so a 10 ms blip
// lasts 10 ms; without an audio device the speaker is silent.
#pragma once
#include <array>
#include <cstdint>

namespace term {

class sdl_speaker {
public:
    sdl_speaker() = default;
    sdl_speaker(const sdl_speaker&) = delete;
    sdl_speaker& operator=(const sdl_speaker&) = delete;
    ~sdl_speaker() { close(); }

    // False (and silent from then on) when there is no audio device.
    bool open();
    void close();
    // A square wave at tone_hz from now on; 0 for silence.
    void set_tone(unsigned tone_hz);
    // Holds the output while the process is stopped.
    void pause(bool paused);

private:
    static void fill(void* self, std::uint8_t* stream, int length);
    void generate(std::int16_t* out, int samples);

    struct tone_change {
        std::int64_t at_ns;  // steady clock
        unsigned hz;
    };
    std::uint32_t device_ = 0;
    bool sdl_started_ = false;
    unsigned requested_hz_ = 0;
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
