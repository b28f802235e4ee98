#include "audio.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// A playback queue whose fill level the test sets; it records what is queued.
class FakeQueue final : public t2::AudioQueue {
public:
    std::uint32_t level = 0;
    std::vector<float> queued;
    std::uint32_t calls = 0;

    std::uint32_t queued_bytes() override { return level; }
    void queue(const void* data, std::uint32_t bytes) override {
        EXPECT_EQ(bytes % 8, 0u) << "whole stereo frames";
        const std::size_t old = queued.size();
        queued.resize(old + bytes / sizeof(float));
        std::memcpy(queued.data() + old, data, bytes);
        ++calls;
    }
};

double g_volume = 100.0;
double volume() { return g_volume; }

// Bytes queued for `ms` milliseconds at 48000 Hz.
std::uint32_t queued_ms(std::uint32_t ms) { return 48000 / 1000 * ms * 8; }

std::vector<std::int16_t> ramp(std::size_t count, std::int16_t first = 1) {
    std::vector<std::int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

float scaled(std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; }

class AudioOutput : public testing::Test {
protected:
    void SetUp() override { g_volume = 100.0; }
    FakeQueue queue;
    t2::AudioOutput output{queue, 48000, &volume};
};

TEST_F(AudioOutput, AtEqualRatesEachCallQueuesItsCountDelayedByTwoFrames) {
    EXPECT_EQ(output.history_skip(), 4u);
    const auto first = ramp(16, 1);
    output.push_samples(first.data(), first.size());
    ASSERT_EQ(queue.queued.size(), 16u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(queue.queued[i], 0.0f) << "the history starts silent";
    for (int i = 4; i < 16; ++i) EXPECT_EQ(queue.queued[i], scaled(first[i - 4])) << i;

    const auto second = ramp(16, 100);
    output.push_samples(second.data(), second.size());
    ASSERT_EQ(queue.queued.size(), 32u);
    // The previous call's last two frames come first: the calls join without gap or repeat.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(queue.queued[16 + i], scaled(first[12 + i])) << i;
    for (int i = 4; i < 16; ++i) EXPECT_EQ(queue.queued[16 + i], scaled(second[i - 4])) << i;
}

TEST_F(AudioOutput, ThinsWhenMuchIsQueued) {
    struct Case {
        std::uint32_t level;
        std::uint32_t stride; // keep every stride-th frame
    };
    const Case cases[] = {
        {queued_ms(99), 1},
        {queued_ms(100), 2},
        {queued_ms(199), 2},
        {queued_ms(200), 4},
        {queued_ms(299), 4},
        {queued_ms(300), 8},
        // A long stall: thinning stops at every 16th frame instead of shifting by 32 or more.
        {queued_ms(3200), 16},
        {queued_ms(60000), 16},
    };
    for (const Case& c : cases) {
        FakeQueue fake;
        t2::AudioOutput thinned(fake, 48000, &volume);
        const auto warmup = ramp(8, 1);
        thinned.push_samples(warmup.data(), warmup.size()); // fills the history: no silence below
        fake.queued.clear();
        fake.level = c.level;

        const auto samples = ramp(256, 10);
        thinned.push_samples(samples.data(), samples.size());
        // The window of this call: the warm-up's last two frames, then all but its own last two.
        std::vector<float> window = {scaled(warmup[4]), scaled(warmup[5]), scaled(warmup[6]), scaled(warmup[7])};
        for (std::size_t i = 0; i + 4 < samples.size(); ++i) window.push_back(scaled(samples[i]));
        const std::size_t frames = (window.size() * 4 / c.stride) / 8;
        ASSERT_EQ(fake.queued.size(), frames * 2) << c.level;
        for (std::size_t j = 0; j < frames; ++j) {
            EXPECT_EQ(fake.queued[2 * j], window[2 * j * c.stride]) << c.level << " frame " << j;
            EXPECT_EQ(fake.queued[2 * j + 1], window[2 * j * c.stride + 1]) << c.level << " frame " << j;
        }
    }
}

TEST_F(AudioOutput, MainVolumeScalesTheSamples) {
    const std::vector<std::int16_t> samples = {16384, -32768, 32767, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    g_volume = 0.0;
    output.push_samples(samples.data(), samples.size());
    output.push_samples(samples.data(), samples.size());
    for (float value : queue.queued) EXPECT_EQ(value, 0.0f);

    FakeQueue full_queue;
    t2::AudioOutput full(full_queue, 48000, &volume);
    g_volume = 100.0;
    full.push_samples(samples.data(), samples.size());
    ASSERT_EQ(full_queue.queued.size(), samples.size());
    EXPECT_EQ(full_queue.queued[4], 0.5f);
    EXPECT_EQ(full_queue.queued[5], -1.0f);
}

TEST_F(AudioOutput, QueuedFramesCountOnlyBeyondOneSixtieth) {
    struct Case {
        std::uint32_t input_rate;
        std::uint32_t queued_frames; // at the output rate
        std::uint32_t expected;
    };
    const Case cases[] = {
        {48000, 0, 0},       {48000, 800, 0},                         // exactly 1/60 s
        {48000, 801, 1},     {48000, 4800, 4000}, {32000, 1200, 267}, // 800 frames at 32000, 533 of them within 1/60 s
        {32000, 4800, 2667},
    };
    for (const Case& c : cases) {
        output.set_sample_rate(c.input_rate);
        queue.level = c.queued_frames * 8;
        EXPECT_EQ(output.queued_frames(), c.expected) << c.input_rate << " " << c.queued_frames;
    }
}

TEST_F(AudioOutput, ResamplesFromTheGameRate) {
    output.set_sample_rate(32000);
    EXPECT_EQ(output.history_skip(), 6u);
    const auto samples = ramp(3200); // 1600 frames: 50 ms
    output.push_samples(samples.data(), samples.size());
    // About 2400 frames at 48000 Hz, less the history window.
    const std::size_t frames = queue.queued.size() / 2;
    EXPECT_GT(frames, 2300u);
    EXPECT_LT(frames, 2450u);
    EXPECT_THROW(output.set_sample_rate(0), std::runtime_error);
}

TEST_F(AudioOutput, ALongPushIsConvertedInBoundedPieces) {
    const std::size_t count = 3 * t2::AudioOutput::max_samples_per_conversion + 40;
    const auto samples = ramp(count, -30000);
    output.push_samples(samples.data(), samples.size());
    ASSERT_EQ(queue.queued.size(), count) << "nothing lost between the pieces";
    EXPECT_LE(output.work_buffer_floats(), t2::AudioOutput::max_samples_per_conversion + 8);
    for (std::size_t i = 4; i < count; ++i) ASSERT_EQ(queue.queued[i], scaled(samples[i - 4])) << i;
}

} // namespace

namespace {

// The real device path on SDL's dummy driver, which plays the queue at about the real rate.
TEST(AudioDevice, DummyDriverPlaysTheQueueAtAboutTheRealRate) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    t2::open_audio_device(48000);
    EXPECT_EQ(t2::get_queued_frames(), 0u);

    t2::set_sample_rate(48000);
    const std::vector<std::int16_t> samples(24000, 1000); // 12000 frames: 250 ms
    const auto start = std::chrono::steady_clock::now();
    t2::push_audio_samples(samples.data(), samples.size());
    const std::uint32_t queued = t2::get_queued_frames();
    EXPECT_LE(queued, 12000u - 800u);
    EXPECT_GT(queued, 12000u - 800u - 1024u) << "at most a few device buffers taken at once";

    std::uint32_t now_queued = queued;
    while (now_queued > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now_queued = t2::get_queued_frames();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(now_queued, 0u);
    // 11200 frames beyond 1/60 s at 48000 Hz take about 0.23 s to play.
    EXPECT_GT(seconds, 0.15);
    EXPECT_LT(seconds, 2.0);

    t2::close_audio_device();
    EXPECT_EQ(t2::get_queued_frames(), 0u) << "without a device nothing is queued";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (old) {
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
}

} // namespace

// SDL starts its audio thread with a 64 KiB stack, and a thread's stack must also hold the
// program's static thread-local block: per-thread scratch that grows it past that keeps the audio
// thread from ever starting ("Couldn't create audio thread").
TEST(AudioDevice, AThreadWithTheAudioThreadsSmallStackStarts) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, [](void*) -> void* { return nullptr; }, nullptr);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(result, 0) << std::strerror(result);
    pthread_join(thread, nullptr);
}
