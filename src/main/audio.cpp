#include "audio.h"

#include "error_messages.h"

#include "kalvane/error_handling.h"
#include "quarnui/config_tabs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <stdexcept>
#include <string>

namespace t2 {

double main_volume() {
    try {
        return quarnui::config::get_main_volume();
    } catch (const std::runtime_error&) {
        // Before the sound page exists (the device opens first): full volume.
        return 100.0;
    }
}

AudioOutput::AudioOutput(AudioQueue& queue, std::uint32_t output_rate, MainVolumeSource volume)
    : queue_(queue), volume_(volume), output_rate_(output_rate) {
    set_sample_rate(input_rate_);
}

void AudioOutput::set_sample_rate(std::uint32_t rate) {
    input_rate_ = rate;
    if (SDL_BuildAudioCVT(&converter_, AUDIO_F32SYS, 2, static_cast<int>(input_rate_), AUDIO_F32SYS, 2,
                          static_cast<int>(output_rate_)) < 0) {
        std::printf("Error creating SDL audio converter: %s\n", SDL_GetError());
        throw std::runtime_error("Error creating SDL audio converter");
    }
    history_skip_ = output_rate_ * 4 / input_rate_;
}

void AudioOutput::push_samples(const std::int16_t* samples, std::size_t count) {
    while (count > max_samples_per_conversion) {
        push_piece(samples, max_samples_per_conversion);
        samples += max_samples_per_conversion;
        count -= max_samples_per_conversion;
    }
    push_piece(samples, count);
}

void AudioOutput::push_piece(const std::int16_t* samples, std::size_t count) {
    const std::size_t input_floats = count + 8;
    const std::size_t needed = std::max(input_floats, input_floats * static_cast<std::size_t>(converter_.len_mult));
    if (work_.size() < needed) work_.resize(needed);
    float* buffer = work_.data();

    std::copy(std::begin(history_), std::end(history_), buffer);
    const float scale = static_cast<float>(volume_() / 100.0) * (1.0f / 32768.0f);
    for (std::size_t i = 0; i < count; ++i) buffer[8 + i] = static_cast<float>(samples[i]) * scale;
    std::copy(buffer + count, buffer + count + 8, history_);

    converter_.buf = reinterpret_cast<Uint8*>(buffer);
    converter_.len = static_cast<int>(input_floats * sizeof(float));
    if (SDL_ConvertAudio(&converter_) < 0) {
        std::printf("Error using SDL audio converter: %s\n", SDL_GetError());
        throw std::runtime_error("Error using SDL audio converter");
    }
    const std::uint32_t converted = static_cast<std::uint32_t>(converter_.len_cvt);

    const std::uint64_t queued = queue_.queued_bytes();
    std::uint32_t tenths = static_cast<std::uint32_t>((queued / 8) * 1000000 / output_rate_ / 100000);
    tenths = std::min(tenths, max_thinning_steps);

    // Skip half the history at the start and all of it (at the output rate) at the end: each call
    // plays the previous call's last two input frames and all but its own last two.
    if (converted <= 8 * history_skip_) return;
    float* start = buffer + history_skip_;
    std::uint32_t length = converted - 8 * history_skip_;

    if (tenths > 0) {
        const std::uint32_t kept = (length >> tenths) & ~7u;
        const std::uint32_t frames = kept / 8;
        for (std::uint32_t j = 0; j < frames; ++j) {
            start[2 * j] = start[2 * (j << tenths)];
            start[2 * j + 1] = start[2 * (j << tenths) + 1];
        }
        length = kept;
    }
    if (length > 0) queue_.queue(start, length);
}

std::uint32_t AudioOutput::queued_frames() {
    const std::uint64_t queued = queue_.queued_bytes();
    std::uint64_t converted = 2 * queued * input_rate_ / output_rate_;
    converted /= 2;
    const std::uint64_t one_frame_time = input_rate_ / 60;
    const float queued_f = static_cast<float>(converted);
    const float limit_f = static_cast<float>(8 * one_frame_time);
    if (queued_f > limit_f) return static_cast<std::uint32_t>(static_cast<std::int64_t>(queued_f - limit_f) >> 3);
    return 0;
}

namespace {

std::atomic<std::uint64_t> g_queued_output_bytes{0};

class DeviceQueue final : public AudioQueue {
public:
    explicit DeviceQueue(SDL_AudioDeviceID device) : device_(device) {}
    std::uint32_t queued_bytes() override { return SDL_GetQueuedAudioSize(device_); }
    void queue(const void* data, std::uint32_t bytes) override {
        if (SDL_QueueAudio(device_, data, bytes) == 0) g_queued_output_bytes += bytes;
    }
    SDL_AudioDeviceID device() const { return device_; }

private:
    SDL_AudioDeviceID device_;
};

std::unique_ptr<DeviceQueue> g_queue;
std::unique_ptr<AudioOutput> g_output;

} // namespace

namespace {

SDL_AudioDeviceID open_playback_device(std::uint32_t rate) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 256;
    SDL_AudioSpec obtained{};
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
}

} // namespace

namespace {
// ALSA's error handler type (snd_lib_error_handler_t); the library is loaded the way SDL loads it.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}
} // namespace

void silence_audio_library_messages() {
    // Kept loaded: SDL's own dlopen of the library then finds this instance and its handler.
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) return;
    if (auto set_handler = reinterpret_cast<AlsaSetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"))) {
        set_handler(&ignore_alsa_error);
    }
}

std::string no_sound_message(const std::string& error) {
    return "No audio device could be found. Please make sure an audio device is available.\n"
           "Error opening audio device: " +
           error;
}

std::string no_sound_box_text(const std::string& error) { return no_sound_message(error) + "\n\n" + silent_run_hint; }

void open_audio_device(std::uint32_t rate) {
    // The driver SDL picks, or the one the person chose through SDL_AUDIODRIVER (its dummy driver
    // included): without a device there is no game to play, as on the console without sound.
    const SDL_AudioDeviceID device = SDL_WasInit(SDL_INIT_AUDIO) != 0 ? open_playback_device(rate) : 0;
    if (device == 0) {
        const std::string error = SDL_GetError();
        const std::string text = no_sound_message(error);
        kalvane::report_error(text);
        // Said on the terminal while the box waits: how to run without sound.
        std::fprintf(stderr, "SDL error opening audio device: %s\n%s\n", error.c_str(), silent_run_hint);
        std::fflush(stderr);
        // The runtime's error callback, which shows the box, is set only when the runtime starts.
        // The box, which a person started from a desktop may see alone, also says how to run
        // without sound. Ctrl-C and SIGTERM end it as they end the stop's box: SDL's events (which
        // a failed start of its audio may have shut down again) turn them into a quit event.
        if (SDL_WasInit(SDL_INIT_EVENTS) == 0) SDL_InitSubSystem(SDL_INIT_EVENTS);
        if (show_box_until_closed(no_sound_box_text(error))) {
            std::fprintf(stderr, "%s\n", quit_at_no_sound_box_line);
            std::fflush(stderr);
        }
        exit_error();
    }
    SDL_PauseAudioDevice(device, 0);
    g_queue = std::make_unique<DeviceQueue>(device);
    g_output = std::make_unique<AudioOutput>(*g_queue, rate, &main_volume);
}

void push_audio_samples(const std::int16_t* samples, std::size_t count) {
    if (g_output) g_output->push_samples(samples, count);
}

std::uint32_t get_queued_frames() { return g_output ? g_output->queued_frames() : 0; }

std::uint64_t queued_output_bytes() { return g_queued_output_bytes.load(); }

void set_sample_rate(std::uint32_t rate) {
    if (g_output) g_output->set_sample_rate(rate);
}

void close_audio_device() {
    if (!g_queue) return;
    const SDL_AudioDeviceID device = g_queue->device();
    g_output.reset();
    g_queue.reset();
    SDL_CloseAudioDevice(device);
}

} // namespace t2
