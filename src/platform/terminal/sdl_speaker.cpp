// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/sdl_speaker.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>

#include <chrono>

#include "platform/terminal/terminal_guard.hpp"

namespace term {

// The few SDL calls the speaker makes, looked up when sound is first needed.
struct sdl_library {
    decltype(&SDL_SetHint) set_hint;
    decltype(&SDL_LogSetOutputFunction) log_set_output_function;
    decltype(&SDL_InitSubSystem) init_sub_system;
    decltype(&SDL_QuitSubSystem) quit_sub_system;
    decltype(&SDL_OpenAudioDevice) open_audio_device;
    decltype(&SDL_CloseAudioDevice) close_audio_device;
    decltype(&SDL_PauseAudioDevice) pause_audio_device;
    decltype(&SDL_LockAudioDevice) lock_audio_device;
    decltype(&SDL_UnlockAudioDevice) unlock_audio_device;
};

namespace {

constexpr int sample_rate = 48000;
// 5 ms, a whole number of milliseconds so that devices paced in milliseconds keep time.
constexpr int buffer_samples = 240;
constexpr std::int64_t latency_ns = 20'000'000;
// Silence this long after the last sample of a tone closes the device, so that no audio
// thread wakes while nothing sounds; long enough for the device to play out what it holds.
constexpr std::int64_t close_after_ns = 30'000'000;
constexpr std::int16_t amplitude = 6000;

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ALSA reports a missing sound card on stderr, over the screen.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_sdl_log(void*, int, SDL_LogPriority, const char*) {}

template <typename F>
bool find(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

// Loaded once per process and kept: SDL cannot be unloaded safely once it ran.
const sdl_library* load_sdl() {
    static const sdl_library* loaded = [] () -> const sdl_library* {
        void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        static sdl_library sdl{};
        if (!find(handle, "SDL_SetHint", sdl.set_hint) ||
            !find(handle, "SDL_LogSetOutputFunction", sdl.log_set_output_function) ||
            !find(handle, "SDL_InitSubSystem", sdl.init_sub_system) ||
            !find(handle, "SDL_QuitSubSystem", sdl.quit_sub_system) ||
            !find(handle, "SDL_OpenAudioDevice", sdl.open_audio_device) ||
            !find(handle, "SDL_CloseAudioDevice", sdl.close_audio_device) ||
            !find(handle, "SDL_PauseAudioDevice", sdl.pause_audio_device) ||
            !find(handle, "SDL_LockAudioDevice", sdl.lock_audio_device) ||
            !find(handle, "SDL_UnlockAudioDevice", sdl.unlock_audio_device))
            return nullptr;
        // SDL's ALSA driver loads the same library; its error handler is per process.
        if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
            using set_handler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
            set_handler set = nullptr;
            if (find(alsa, "snd_lib_error_set_handler", set)) set(quiet_alsa);
        }
        // Without this SDL takes over SIGINT and SIGTERM.
        sdl.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        sdl.set_hint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Parabolaris");
        sdl.log_set_output_function(quiet_sdl_log, nullptr);
        return &sdl;
    }();
    return loaded;
}

}  // namespace

bool sdl_speaker::open() {
    if (device_ != 0) return true;
    if (unavailable_) return false;
    // The sound system's start-up chatter would land on the screen.
    mute_stderr(true);
    sdl_ = load_sdl();
    // The audio threads inherit a full signal mask, so every signal reaches the program thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    if (sdl_ != nullptr && sdl_->init_sub_system(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        want.freq = sample_rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = buffer_samples;
        want.callback = &sdl_speaker::fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = sdl_->open_audio_device(nullptr, 0, &want, &have, 0);
        if (device_ == 0) sdl_->quit_sub_system(SDL_INIT_AUDIO);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    mute_stderr(false);
    if (device_ == 0) {
        unavailable_ = true;
        return false;
    }
    head_ = count_ = 0;
    hz_ = 0;
    phase_ = 0;
    anchored_ = false;
    played_ = 0;
    silent_since_ns_ = steady_ns();
    sdl_->pause_audio_device(device_, 0);
    return true;
}

void sdl_speaker::close() {
    if (device_ == 0) return;
    sdl_->close_audio_device(device_);
    sdl_->quit_sub_system(SDL_INIT_AUDIO);
    device_ = 0;
}

void sdl_speaker::set_tone(unsigned tone_hz) {
    if (tone_hz == requested_hz_) return;
    requested_hz_ = tone_hz;
    if (device_ == 0 && (tone_hz == 0 || !open())) return;  // silence needs no device
    // After the device opened: the program's wait for this tone starts only now.
    const std::int64_t now = steady_ns();
    if (tone_hz == 0) silent_since_ns_ = now;
    sdl_->lock_audio_device(device_);
    if (count_ == queue_.size()) {  // the device has stalled; keep the newest changes
        head_ = (head_ + 1) % queue_.size();
        --count_;
    }
    queue_[(head_ + count_) % queue_.size()] = {now, tone_hz};
    ++count_;
    sdl_->unlock_audio_device(device_);
}

long long sdl_speaker::close_due_in_ns() const {
    if (device_ == 0 || requested_hz_ != 0) return -1;  // a sounding tone ends with set_tone(0)
    const long long left = silent_since_ns_ + latency_ns + close_after_ns - steady_ns();
    return left > 0 ? left : 0;
}

void sdl_speaker::idle() {
    if (device_ != 0 && requested_hz_ == 0 && close_due_in_ns() == 0) close();
}

void sdl_speaker::pause(bool paused) {
    if (device_ != 0) sdl_->pause_audio_device(device_, paused ? 1 : 0);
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
        // The first buffer of a device just opened may come later than the latency: the
        // tone then starts that much later, rather than shorter.
        if (!anchored_ && count_ > 0 && queue_[head_].at_ns < wanted_start &&
            queue_[head_].at_ns > now - 4 * latency_ns)
            anchor_ns_ = queue_[head_].at_ns;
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
