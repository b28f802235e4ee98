/*
 * Tests the gyro pipeline, first with hand-made samples and then with SDL sensor events. A sample
 * passes through stillness detection, which supplies a bias once the pad has rested long enough;
 * the corrected rate then turns the orientation and the gravity vector, and gravity decides which
 * rotation counts as yaw. Rates are in degrees per second, acceleration in g and time in seconds.
 * Most tests feed a steady stream at 100 Hz, so sample counts translate directly into durations.
 */
#include "input_fixture.h"

#include <cmath>
#include <limits>

namespace {

using namespace quarninput;
using input_test::InputTest;

constexpr float dt = 0.01f; // 100 Hz
// The accelerometer reading of a pad at rest: one g along -Y. The gravity estimate points the
// opposite way.
const Vec3 flat{0, -1, 0};

bool finite(const Quat& q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// The first bias is due after 2 s, around sample 200; the loop gives up after 4 s. The bias must
// match the constant drift that was fed in, leaving a corrected rate near zero.
TEST(Gyro, StillStreamSetsTheBiasAfterTwoSeconds) {
    GyroMotion m;
    const Vec3 drift{0.5f, -0.25f, 0.125f};
    int first_correction = -1;
    for (int i = 0; i < 400 && first_correction < 0; ++i) {
        m.process_sample(drift, flat, dt);
        if (m.calibration.count > 0) first_correction = i;
    }
    ASSERT_GE(first_correction, 0);
    EXPECT_NEAR(first_correction * dt, 2.0f, 0.02f);
    const Vec3 bias = m.calibration.bias();
    // The refinement leaves the vertical axis (|a.y| > 0.7) at the mean; the others see no rotation.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(bias[k], drift[k], 1e-4f) << k;
    EXPECT_NEAR(m.calibrated_gyro[0], 0.0f, 1e-4f);
}

// Counts just the samples from the first correction on, so the 2 s of waiting are left out: about
// 100 samples of 0.01 s make the 1 s expected.
TEST(Gyro, ConfidenceReachesOneAfterOneSecondOfCorrection) {
    GyroMotion m;
    const Vec3 drift{0.5f, 0, 0};
    int corrections = 0;
    for (int i = 0; i < 1000 && m.stillness.confidence < 1.0f; ++i) {
        m.process_sample(drift, flat, dt);
        if (m.calibration.count > 0) ++corrections;
    }
    EXPECT_FLOAT_EQ(m.stillness.confidence, 1.0f);
    EXPECT_NEAR(corrections * dt, 1.0f, 0.02f);
}

// After 3 s at rest, one sample at 90 degrees per second clears the window and the still time. The
// threshold also drops by 0.1, but not below 1.
TEST(Gyro, MovementEmptiesTheWindow) {
    GyroMotion m;
    for (int i = 0; i < 300; ++i) m.process_sample({0.5f, 0, 0}, flat, dt);
    ASSERT_GT(m.stillness.still_time, 0.0f);
    const float threshold = m.stillness.threshold;
    m.process_sample({90.0f, 0, 0}, flat, dt);
    EXPECT_EQ(m.stillness.window.count, 0);
    EXPECT_EQ(m.stillness.still_time, 0.0f);
    EXPECT_FLOAT_EQ(m.stillness.threshold, std::max(threshold - 0.1f, 1.0f));
}

// A sample with six zeros is taken as no data. It still returns true, but neither the window nor
// the orientation may move.
TEST(Gyro, ZeroSamplesChangeNothing) {
    GyroMotion m;
    m.process_sample({1, 2, 3}, flat, dt);
    const GyroMotion before = m;
    EXPECT_TRUE(m.process_sample({0, 0, 0}, {0, 0, 0}, dt));
    EXPECT_EQ(m.stillness.window.count, before.stillness.window.count);
    EXPECT_EQ(m.motion.orientation.w, before.motion.orientation.w);
}

TEST(Gyro, NoAccelerometerStillIntegrates) {
    GyroMotion m;
    // Without an accelerometer nothing sets gravity, so the test has to supply it.
    m.motion.gravity = {0, -1, 0};
    for (int i = 0; i < 100; ++i) m.process_sample({0, 0, 90}, {0, 0, 0}, dt); // 90 degrees in 1 s
    // The quaternion stores half the angle: 90 degrees give w = cos(45 degrees), about 0.707.
    // Turning about Z keeps gravity in the XY plane, so its x and y alone must still have length
    // 1.
    EXPECT_NEAR(m.motion.orientation.w, std::cos(0.25f * 3.14159265f), 1e-3f);
    EXPECT_NEAR(std::hypot(m.motion.gravity[0], m.motion.gravity[1]), 1.0f, 1e-3f);
}

// The target is 1 and the distance 0.00005, less than one step of 0.0001. A full step would
// overshoot to 0.99995, so the value has to land on the target.
TEST(Gyro, GravityJumpsToTheTargetWhenClose) {
    MotionState s;
    GyroSettings settings;
    s.settings = &settings;
    s.gravity = {0, 1.00005f, 0}; // one step at the floor speed moves 0.0001
    s.update({0, 0, 0}, {0, -1, 0}, 1.0f, 0.01f);
    EXPECT_FLOAT_EQ(s.gravity[1], 1.0f);
}

// Besides NaN, infinity and a negative time step, the table has finite values whose squares exceed
// float's maximum of about 3.4e38, so a computed length becomes infinite. Checking the inputs
// alone would miss those.
TEST(Gyro, BadSamplesNeverReachTheState) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec3 gyro, accel;
        float dt;
    } cases[] = {
        {{nan, 0, 0}, flat, dt},
        {{0, inf, 0}, flat, dt},
        {{1, 0, 0}, {nan, 0, 0}, dt},
        {{1, 0, 0}, flat, nan},
        {{1, 0, 0}, flat, -1},
        {{3e38f, 3e38f, 0}, flat, dt},
        {{1, 0, 0}, {3e38f, 3e38f, 3e38f}, dt},
        {{1e30f, 0, 0}, flat, 4e6f},
    };
    for (const Case& c : cases) {
        GyroMotion m;
        // One good sample first, so the bad one meets a state already in use.
        m.process_sample({1, 0, 0}, flat, dt);
        m.process_sample(c.gyro, c.accel, c.dt);
        EXPECT_TRUE(finite(m.motion.orientation));
        for (float v : m.motion.gravity) EXPECT_TRUE(std::isfinite(v));
        for (float v : m.calibrated_gyro) EXPECT_TRUE(std::isfinite(v));
    }
}

class GyroEvents : public InputTest {};

TEST_F(GyroEvents, SensorEventsFeedTheAimAccumulator) {
    const SDL_JoystickID id = 4242;
    // The timestamp is in milliseconds, the gyro data in radians per second and the acceleration
    // in m/s², as SDL delivers them.
    const auto sensor = [&](SDL_SensorType type, Uint32 ts, float a, float b, float c) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERSENSORUPDATE;
        e.csensor.which = id;
        e.csensor.sensor = type;
        e.csensor.timestamp = ts;
        e.csensor.data[0] = a;
        e.csensor.data[1] = b;
        e.csensor.data[2] = c;
        return e;
    };
    handle_event(sensor(SDL_SENSOR_ACCEL, 0, 0, -9.80665f, 0));
    EXPECT_FLOAT_EQ(get_controller_state(id).accel[1], -1.0f);
    // A timestamp wrap is an ordinary short step.
    get_controller_state(id).last_sensor_time = 0xFFFFFFF6u;
    // In unsigned 32-bit arithmetic 4 - 0xFFFFFFF6 is 14, so the step is 14 ms and not a huge or
    // negative time.
    handle_event(sensor(SDL_SENSOR_GYRO, 4, 1.0f, 0, 0));
    EXPECT_EQ(get_controller_state(id).last_sensor_time, 4u);
    handle_event(sensor(SDL_SENSOR_GYRO, 14, std::numeric_limits<float>::quiet_NaN(), 0, 0));
    handle_event(sensor(SDL_SENSOR_ACCEL, 15, std::numeric_limits<float>::infinity(), 0, 0));
    EXPECT_FLOAT_EQ(get_controller_state(id).accel[1], -1.0f);
    // The poll moves the gathered aim into the snapshot: 1 rad/s is 57.29578 degrees per second,
    // and the NaN sample added nothing. The next poll, with no new samples, must bring it back to
    // 0.
    poll_inputs();
    const auto aim = get_controller_aim_snapshot(id);
    EXPECT_NEAR(aim[0], 57.29578f, 1e-3f); // one sample's pitch rate, degrees per second
    EXPECT_TRUE(std::isfinite(aim[1]));
    poll_inputs();
    EXPECT_EQ(get_controller_aim_snapshot(id)[0], 0.0f);
}

TEST(Gyro, AimRate) {
    // Gravity along -Y: yaw comes from the Y rate; negated when t > 0.
    const auto a = gyro_aim_rate({2, 3, 0}, {0, -1, 0});
    EXPECT_FLOAT_EQ(a[0], 2.0f);
    EXPECT_FLOAT_EQ(a[1], 3.0f);
    const auto b = gyro_aim_rate({0, 3, 4}, {0, 0.1f, 0});
    // Here t = 3 x 0.1 = 0.3. The yaw is the smaller of the full Y/Z rate, hypot(3, 4) = 5, and
    // 1.41 x 0.3 = 0.423, so -0.423 is expected.
    EXPECT_FLOAT_EQ(b[1], -std::min(5.0f, 1.41f * 0.3f));
}

} // namespace
