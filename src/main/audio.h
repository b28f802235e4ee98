#pragma once
// Audio output: the game's 16-bit stereo samples at its own rate become 32-bit float stereo at
// the device's rate on an SDL playback queue, scaled by the user's main volume. When much is
// queued already, new audio is thinned so that the latency drains back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

namespace t2 {

// The playback queue the output feeds: SDL's device queue in the program, a fake in tests.
class AudioQueue {
public:
    virtual ~AudioQueue() = default;
    virtual std::uint32_t queued_bytes() = 0;
    virtual void queue(const void* data, std::uint32_t bytes) = 0;
};

// The sound page's main volume in percent.
using MainVolumeSource = double (*)();
// The program's source: the sound page's main volume, 100 until the sound page exists (the audio
// device opens first).
double main_volume();

class AudioOutput {
public:
    // Queues per thinning step: more tenths of a second queued than this still thin no further
    // (a long stall would otherwise shift by 32 or more, which is no thinning at all).
    static constexpr std::uint32_t max_thinning_steps = 4;
    // The most samples converted in one go; a longer push is converted in pieces of this size, so
    // the work buffer stays bounded whatever the game hands over.
    static constexpr std::size_t max_samples_per_conversion = 1u << 16;

    AudioOutput(AudioQueue& queue, std::uint32_t output_rate, MainVolumeSource volume);

    // The game's sample rate; rebuilds the converter. Raises "Error creating SDL audio
    // converter" (after a line with SDL's error) when SDL cannot convert between the rates.
    void set_sample_rate(std::uint32_t rate);
    // Interleaved left/right samples; `count` samples in all. Raises "Error using SDL audio
    // converter" when a conversion fails.
    void push_samples(const std::int16_t* samples, std::size_t count);
    // Stereo frames at the game's rate queued beyond one 60th of a second.
    std::uint32_t queued_frames();

    std::uint32_t input_rate() const { return input_rate_; }
    std::uint32_t output_rate() const { return output_rate_; }
    // Floats of history skipped at the start of each converted block.
    std::uint32_t history_skip() const { return history_skip_; }
    std::size_t work_buffer_floats() const { return work_.size(); }

private:
    void push_piece(const std::int16_t* samples, std::size_t count);

    AudioQueue& queue_;
    MainVolumeSource volume_;
    std::uint32_t output_rate_;
    std::uint32_t input_rate_ = 48000;
    SDL_AudioCVT converter_{};
    std::uint32_t history_skip_ = 4;
    float history_[8] = {};
    std::vector<float> work_;
};

// The terminal's line, after SDL's error, when no sound device opens; the box's last line too.
inline constexpr const char* silent_run_hint =
    "SDL_AUDIODRIVER=dummy runs the program silently, without a sound device.";
// What is said when no sound device opens, SDL's `error` its last line: on standard error, and in
// the box, which adds silent_run_hint after a blank line.
std::string no_sound_message(const std::string& error);
std::string no_sound_box_text(const std::string& error);

// The terminal's line when a request to quit (Ctrl-C, SIGTERM) closed the no-sound box.
inline constexpr const char* quit_at_no_sound_box_line =
    "Asked to quit (Ctrl-C or SIGTERM) while the box was open: the box is closed and the program ends.";

// The program's audio device and its output (main opens it before the runtime starts).
// Opens the default playback device (float stereo, 256-frame buffer) and starts it; ends the
// program after a message when there is none (no_sound_box_text in the box; on the terminal
// no_sound_message, SDL's error and silent_run_hint).
void open_audio_device(std::uint32_t rate);
// Sends the ALSA library's own error lines (a machine without a sound card prints nine of them)
// nowhere, when the library is there; call it before SDL's audio starts. The program's own line
// says what follows for the user.
void silence_audio_library_messages();
// The runtime's audio callbacks over the program's output; without an open device they queue
// nothing and report nothing queued.
void push_audio_samples(const std::int16_t* samples, std::size_t count);
std::uint32_t get_queued_frames();
void set_sample_rate(std::uint32_t rate);
// The bytes (float stereo at the device's rate) the output has queued on the program's device
// since the program started: what of the game's sound reached the output. Any thread.
std::uint64_t queued_output_bytes();
// Closes the device (at exit).
void close_audio_device();

} // namespace t2
