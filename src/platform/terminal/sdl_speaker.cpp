#include "platform/terminal/sdl_speaker.hpp"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <signal.h>

#include <chrono>

namespace term {
namespace {

constexpr int sample_rate = 48000;
constexpr int buffer_samples = 512;  // about 11 ms: short enough for a 10 ms blip
constexpr std::int64_t latency_ns = 30'000'000;
constexpr std::int16_t amplitude = 6000;

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ALSA reports a missing sound card on stderr, over the screen.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_sdl_log(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

bool sdl_speaker::open() {
    // Without this SDL takes over SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Parabolaris");
    snd_lib_error_set_handler(quiet_alsa);
    SDL_LogSetOutputFunction(quiet_sdl_log, nullptr);

    // The audio threads inherit a full signal mask, so every signal reaches the program thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    if (SDL_Init(SDL_INIT_AUDIO) == 0) {
        sdl_started_ = true;
        SDL_AudioSpec want{};
        want.freq = sample_rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = buffer_samples;
        want.callback = &sdl_speaker::fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (device_ == 0) close();
    return device_ != 0;
}

void sdl_speaker::close() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (sdl_started_) SDL_Quit();
    sdl_started_ = false;
}

void sdl_speaker::set_tone(unsigned tone_hz) {
    if (device_ == 0 || tone_hz == requested_hz_) return;
    requested_hz_ = tone_hz;
    SDL_LockAudioDevice(device_);
    if (count_ == queue_.size()) {  // the device has stalled; keep the newest changes
        head_ = (head_ + 1) % queue_.size();
        --count_;
    }
    queue_[(head_ + count_) % queue_.size()] = {steady_ns(), tone_hz};
    ++count_;
    SDL_UnlockAudioDevice(device_);
}

void sdl_speaker::pause(bool paused) {
    if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void sdl_speaker::fill(void* self, std::uint8_t* stream, int length) {
    static_cast<sdl_speaker*>(self)->generate(reinterpret_cast<std::int16_t*>(stream),
                                              length / static_cast<int>(sizeof(std::int16_t)));
}

// Runs on the audio thread with the device locked.
void sdl_speaker::generate(std::int16_t* out, int samples) {
    const std::int64_t now = steady_ns();
    const std::int64_t wanted_start = now - latency_ns;
    auto sample_time = [this](std::uint64_t sample) {
        return anchor_ns_ + static_cast<std::int64_t>((sample - anchor_sample_) * 1'000'000'000ull / sample_rate);
    };
    const std::int64_t start = sample_time(played_);
    // Re-anchor while nothing sounds, or when the device has drifted so far that changes
    // would be played before they were made or ever later.
    const bool idle = count_ == 0 && hz_ == 0;
    if (!anchored_ || idle || start > now - latency_ns / 4 || start < now - 4 * latency_ns) {
        anchor_ns_ = wanted_start;
        anchor_sample_ = played_;
        anchored_ = true;
    }
    for (int i = 0; i < samples; ++i) {
        const std::int64_t t = sample_time(played_ + static_cast<std::uint64_t>(i));
        while (count_ > 0 && queue_[head_].at_ns <= t) {
            hz_ = queue_[head_].hz;
            head_ = (head_ + 1) % queue_.size();
            --count_;
        }
        if (hz_ == 0 || hz_ >= static_cast<unsigned>(sample_rate / 2)) {
            out[i] = 0;
            phase_ = 0;  // every tone starts on the same edge
            continue;
        }
        out[i] = phase_ < 0.5 ? amplitude : static_cast<std::int16_t>(-amplitude);
        phase_ += static_cast<double>(hz_) / sample_rate;
        if (phase_ >= 1.0) phase_ -= 1.0;
    }
    played_ += static_cast<std::uint64_t>(samples);
}

}  // namespace term
