#pragma once
// Gyro calibration and sensor fusion for one controller: a bias learnt whenever the controller
// lies still, an orientation and gravity estimate from the gyroscope and the accelerometer, and
// an aim rate in player space. Runs on the main thread inside the event pump.
//
// Samples are outside input: one with a non-finite value, or one that would drive the state to a
// non-finite value, is dropped whole and leaves the state as it was.

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>

namespace quarninput {

using Vec3 = std::array<float, 3>;

struct GyroSettings {
    std::int32_t min_still_samples = 10;
    float min_still_time = 0.5f;
    float correction_time = 2.0f;   // stillness needed before the bias is corrected
    float floor_growth_rate = 0.2f; // noise floor growth per second while unconfident
    float climb_rate = 0.1f;        // threshold growth per second
    float max_threshold = 2.0f;
    float threshold_drop = 0.1f;
    float ease_in_time = 3.0f;
    float correction_half_time = 0.1f;
    float confidence_rate = 1.0f;
    float fixed_gyro_floor = -1.0f;
    float fixed_accel_floor = -1.0f;
    // A sensor-fusion-only calibration's values; that calibration never runs here.
    float fusion_values[5] = {2.0f, 20.0f, 3.0f, 0.1f, 1.0f};
    float shaky_upper = 0.4f;
    float shaky_lower = 0.01f;
    float still_correction_speed = 1.0f;
    float shaky_correction_speed = 0.1f;
    float gyro_correction_factor = 0.1f;
    float gravity_error_lower = 0.05f;
    float gravity_error_upper = 0.25f;
    float min_correction_speed = 0.01f;
};

struct GyroCalibration {
    float x = 0, y = 0, z = 0;
    float accel_magnitude = 0;
    std::int32_t count = 0;

    Vec3 bias() const;
    float gravity_length() const;
};

struct Quat {
    float w = 1, x = 0, y = 0, z = 0;
};

struct MotionState {
    Quat orientation;
    Vec3 accel_without_gravity{};
    Vec3 gravity{};
    Vec3 smoothed_accel{};
    float shakiness = 0;
    float smoothing_half_time = 0.25f;
    const GyroSettings* settings = nullptr;

    void update(const Vec3& gyro, const Vec3& accel, float gravity_length, float dt);
};

struct SampleWindow {
    Vec3 gyro_min{}, gyro_max{}, gyro_mean{};
    Vec3 accel_min{}, accel_max{}, accel_mean{};
    Vec3 first_accel{};
    std::int32_t count = 0;
    float time = 0;

    void add_sample(const Vec3& gyro, const Vec3& accel, float dt);
    void clear() {
        count = 0;
        time = 0;
    }
};

struct StillnessCalibrator {
    SampleWindow window;
    float confidence = 0;
    Vec3 gyro_floor{1, 1, 1};
    Vec3 accel_floor{0.25f, 0.25f, 0.25f};
    float threshold = 1.0f;
    float still_time = 0;
    const GyroSettings* settings = nullptr;
    GyroCalibration* calibration = nullptr;

    bool add_sample(const Vec3& gyro, const Vec3& accel, float dt, bool refine);
};

struct GyroMotion {
    GyroSettings settings;
    Vec3 calibrated_gyro{};
    Vec3 last_accel{};
    MotionState motion;
    GyroCalibration calibration;
    StillnessCalibrator stillness;

    GyroMotion();
    GyroMotion(const GyroMotion& other);
    GyroMotion& operator=(const GyroMotion& other);

    // Degrees per second, g, seconds. False when the sample was dropped (non-finite input or
    // result, negative dt); a sample of six zeros changes nothing and counts as taken.
    bool process_sample(const Vec3& gyro, const Vec3& accel, float dt);

private:
    void link();
};

// The aim rate (pitch, yaw) in degrees per second from a calibrated gyro sample and gravity.
std::array<float, 2> gyro_aim_rate(const Vec3& calibrated_gyro, const Vec3& gravity);

// An SDL_CONTROLLERSENSORUPDATE event: accelerometer samples are stored; gyro samples are
// processed and their aim rate added to the controller's aim accumulator.
void handle_sensor_event(const SDL_ControllerSensorEvent& event);

} // namespace quarninput
