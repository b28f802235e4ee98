/*
 * Turns a controller's gyro and accelerometer readings into aim rates, learning the gyro's resting
 * bias along the way. Accelerometer events are only stored; each gyro event is paired with the
 * latest stored reading and runs one process_sample step. That step updates the bias if the
 * controller looks still, subtracts it, then turns the gravity estimate with the gyro and pulls it
 * towards the accelerometer. gyro_aim_rate uses that gravity to find yaw whatever the tilt. Rates
 * are in degrees per second, acceleration in g and time in seconds.
 */
#include "quarninput/gyro.h"

#include "quarninput/controller_state.h"

#include <algorithm>
#include <cmath>

namespace quarninput {
namespace {

constexpr float pi = 3.14159265358979f;

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector stays as it is.
Vec3 normalised(const Vec3& a) {
    const float l = length(a);
    return l > 0 ? scale(a, 1 / l) : a;
}
bool all_zero(const Vec3& a) { return a[0] == 0 && a[1] == 0 && a[2] == 0; }
bool finite(const Vec3& a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

// Order matters: rotating by mul(a, b) applies b first, then a.
Quat mul(const Quat& a, const Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
// Equals the inverse only for a unit quaternion, which is why MotionState::update normalises the
// orientation at its end.
Quat conj(const Quat& q) { return {q.w, -q.x, -q.y, -q.z}; }
// q ⊗ v ⊗ q⁻¹ for a unit q.
Vec3 rotate(const Quat& q, const Vec3& v) {
    const Quat r = mul(mul(q, Quat{0, v[0], v[1], v[2]}), conj(q));
    return {r.x, r.y, r.z};
}
// r⁻¹ ⊗ v ⊗ r.
Vec3 rotate_inverse(const Quat& r, const Vec3& v) { return rotate(conj(r), v); }
// The axis must have unit length and the angle is in radians. A zero axis with a zero angle gives
// the identity.
Quat axis_angle(const Vec3& axis, float angle) {
    const float s = std::sin(angle / 2);
    return {std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
}

// A higher threshold tolerates more spread, so a controller that rests on an unsteady surface can
// in time still count as still.
float climb(float threshold, const GyroSettings& s, float dt) {
    return std::min(threshold + s.climb_rate * dt, s.max_threshold);
}

// Covers values that feed the next sample's calculation. A single NaN among them would otherwise
// carry over into later samples.
bool finite_state(const GyroMotion& m) {
    const Quat& q = m.motion.orientation;
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
           finite(m.motion.gravity) && finite(m.motion.smoothed_accel) && finite(m.motion.accel_without_gravity) &&
           std::isfinite(m.motion.shakiness) && finite(m.calibrated_gyro) && finite(m.calibration.bias()) &&
           std::isfinite(m.calibration.accel_magnitude) && std::isfinite(m.stillness.confidence) &&
           std::isfinite(m.stillness.threshold) && std::isfinite(m.stillness.still_time) &&
           finite(m.stillness.window.gyro_mean) && finite(m.stillness.window.accel_mean) &&
           std::isfinite(m.stillness.window.time) && finite(m.stillness.gyro_floor) && finite(m.stillness.accel_floor);
}

} // namespace

// The fields are sums over count samples. With no samples the bias is zero, so raw rates pass
// through unchanged.
Vec3 GyroCalibration::bias() const {
    if (count <= 0) return {0, 0, 0};
    const float n = static_cast<float>(count);
    return {x / n, y / n, z / n};
}

// Assumes 1 g until a calibration has measured the resting length.
float GyroCalibration::gravity_length() const { return count <= 0 ? 1.0f : accel_magnitude / count; }

void SampleWindow::add_sample(const Vec3& gyro, const Vec3& accel, float dt) {
    if (count == 0) {
        gyro_min = gyro_max = gyro_mean = gyro;
        accel_min = accel_max = accel_mean = accel;
        // Kept so that the calibrator can measure how far the controller has turned since the
        // window opened.
        first_accel = accel;
        count = 1;
    } else {
        ++count;
        const float n = static_cast<float>(count);
        for (int k = 0; k < 3; ++k) {
            gyro_min[k] = std::min(gyro_min[k], gyro[k]);
            gyro_max[k] = std::max(gyro_max[k], gyro[k]);
            accel_min[k] = std::min(accel_min[k], accel[k]);
            accel_max[k] = std::max(accel_max[k], accel[k]);
            // Running mean without a growing sum: a mean of 2 after one sample, followed by a 4,
            // becomes 2 + (4 - 2) / 2 = 3.
            gyro_mean[k] += (gyro[k] - gyro_mean[k]) / n;
            accel_mean[k] += (accel[k] - accel_mean[k]) / n;
        }
    }
    time += dt;
}

// Collects samples in a window, judges from their spread whether the controller is at rest, and
// moves the bias towards the window's mean rate if so. Returns true only when it has written the
// calibration.
bool StillnessCalibrator::add_sample(const Vec3& gyro, const Vec3& accel, float dt, bool refine) {
    const GyroSettings& s = *settings;
    if (all_zero(gyro) && all_zero(accel)) return false;
    window.add_sample(gyro, accel, dt);

    // A non-negative fixed floor overrides the learned one. A learned floor creeps up until
    // confidence reaches 1; after that it can only shrink.
    if (s.fixed_gyro_floor >= 0) {
        gyro_floor = {s.fixed_gyro_floor, s.fixed_gyro_floor, s.fixed_gyro_floor};
    } else if (confidence < 1) {
        for (float& f : gyro_floor) f += s.floor_growth_rate * dt;
    }
    if (s.fixed_accel_floor >= 0) {
        accel_floor = {s.fixed_accel_floor, s.fixed_accel_floor, s.fixed_accel_floor};
    } else if (confidence < 1) {
        for (float& f : accel_floor) f += s.floor_growth_rate * dt;
    }

    // A short window has too little spread to judge. A single sample has a span of 0, which would
    // pull the learned floors down to 0 below.
    if (window.count < s.min_still_samples || window.time < s.min_still_time) {
        threshold = climb(threshold, s, dt);
        return false;
    }

    Vec3 gyro_span, accel_span;
    for (int k = 0; k < 3; ++k) {
        gyro_span[k] = window.gyro_max[k] - window.gyro_min[k];
        accel_span[k] = window.accel_max[k] - window.accel_min[k];
        // The floor follows the smallest spread seen, an estimate of the sensor's own noise.
        gyro_floor[k] = std::min(gyro_floor[k], gyro_span[k]);
        accel_floor[k] = std::min(accel_floor[k], accel_span[k]);
    }
    bool moving = false;
    for (int k = 0; k < 3; ++k) {
        // One axis over its limit is enough. With a floor of 0.2 and a threshold of 2 the limit is
        // 0.4, so a span of 0.3 is still and 0.5 is moving.
        if (gyro_span[k] > gyro_floor[k] * threshold || accel_span[k] > accel_floor[k] * threshold) moving = true;
    }
    if (moving) {
        // Motion after a period of correction makes the test stricter, down to a threshold of 1. A
        // window that fails before any correction loosens it instead. Either way the window
        // restarts, keeping the motion out of the next mean.
        if (still_time > 0) {
            threshold = std::max(threshold - s.threshold_drop, 1.0f);
            still_time = 0;
        } else {
            threshold = climb(threshold, s, dt);
        }
        window.clear();
        return false;
    }
    if (window.time < s.correction_time) {
        threshold = climb(threshold, s, dt);
        return false;
    }

    still_time = std::min(still_time + dt, s.ease_in_time);
    const Vec3 current = calibration->bias();
    float f = 0;
    // f is the share of the old bias that is kept. Once eased in, at full confidence, a dt equal
    // to the half time gives exp2(-1) = 0.5. Early in the ease-in f is close to 1, so the bias
    // moves slowly; with zero confidence f is 0 and the mean is taken outright.
    if (s.correction_half_time * confidence > 0) {
        const float e = s.ease_in_time > 0 ? -still_time / s.ease_in_time : -1.0f;
        f = std::exp2(e * dt / (s.correction_half_time * confidence));
    }
    Vec3 bias;
    for (int k = 0; k < 3; ++k) bias[k] = window.gyro_mean[k] + f * (current[k] - window.gyro_mean[k]);
    confidence = std::min(confidence + dt * s.confidence_rate, 1.0f);

    // A slow, steady turn has little spread and would pass for bias. The change in accelerometer
    // direction across the window reveals it: 0.5 degrees in 2 s is 0.25 degrees per second, which
    // is taken off the mean.
    if (refine) {
        const Vec3 a0 = normalised(window.first_accel);
        const Vec3 a1 = normalised(accel);
        Vec3 c = cross(a1, a0);
        const float c2 = dot(c, c);
        if (c2 > 0 && window.time > 0) {
            const float angle = std::acos(std::clamp(dot(a0, a1), -1.0f, 1.0f));
            c = scale(c, angle * 180 / pi / window.time / std::sqrt(c2));
        }
        for (int k = 0; k < 3; ++k) {
            // Turning about the vertical does not change the accelerometer's direction, so an axis
            // close to vertical keeps the plain mean.
            if (std::fabs(a1[k]) <= 0.7f) {
                const float m = window.gyro_mean[k] - c[k];
                bias[k] = m + f * (current[k] - m);
            }
        }
    }
    calibration->x = bias[0];
    calibration->y = bias[1];
    calibration->z = bias[2];
    calibration->accel_magnitude = length(window.accel_mean);
    // With a count of 1, bias() and gravity_length() return the stored values undivided.
    calibration->count = 1;
    return true;
}

void MotionState::update(const Vec3& gyro, const Vec3& a, float gravity_length, float dt) {
    const GyroSettings& s = *settings;
    const float rate = length(gyro) * pi / 180;
    const float angle = rate * dt;
    const float glen = length(gyro);
    const Vec3 axis = glen > 0 ? scale(gyro, 1 / glen) : gyro;
    const Quat r = axis_angle(axis, angle);
    // Multiplied on the right because the gyro measures rotation in the controller's own frame.
    orientation = mul(orientation, r);

    // Without an accelerometer reading there is nothing to correct against, so the gyro alone
    // turns gravity.
    if (dot(a, a) == 0) {
        gravity = rotate_inverse(r, gravity);
        accel_without_gravity = gravity;
    } else {
        // Turned into the new controller frame first; otherwise plain rotation would register as
        // shaking.
        smoothed_accel = rotate_inverse(r, smoothed_accel);
        const float d = smoothing_half_time > 0 ? std::exp2(-dt / smoothing_half_time) : 0.0f;
        // Rises at once with a jolt and then decays, halving every smoothing_half_time.
        shakiness = std::max(length(sub(a, smoothed_accel)), shakiness * d);
        smoothed_accel = add(a, scale(sub(smoothed_accel, a), d));

        gravity = rotate_inverse(r, gravity);
        // At rest the accelerometer reads upwards, so gravity is its opposite, scaled to the
        // calibrated length.
        const Vec3 target = scale(normalised(a), -gravity_length);
        const Vec3 e = sub(target, gravity);

        float speed;
        // Blends the two speeds by shakiness. Bounds that are equal or reversed give a hard step
        // at shaky_upper, avoiding a division by zero.
        if (s.shaky_lower < s.shaky_upper) {
            const float t = std::clamp((shakiness - s.shaky_lower) / (s.shaky_upper - s.shaky_lower), 0.0f, 1.0f);
            speed = s.still_correction_speed + (s.shaky_correction_speed - s.still_correction_speed) * t;
        } else {
            speed = shakiness < s.shaky_upper ? s.still_correction_speed : s.shaky_correction_speed;
        }
        // Small gravity errors are corrected no faster than this limit, which grows with the
        // turning rate; larger errors work back up to the full speed.
        const float limit = std::max(rate * s.gyro_correction_factor, s.min_correction_speed);
        const float elen = length(e);
        if (speed > limit) {
            float k;
            if (s.gravity_error_lower < s.gravity_error_upper) {
                k = std::clamp((elen - s.gravity_error_lower) / (s.gravity_error_upper - s.gravity_error_lower), 0.0f,
                               1.0f);
            } else {
                k = elen < s.gravity_error_upper ? 0.0f : 1.0f;
            }
            speed = limit + (speed - limit) * k;
        }
        const Vec3 delta = scale(elen > 0 ? scale(e, 1 / elen) : e, speed * dt);
        // A step at least as long as the remaining error would overshoot, so gravity lands on the
        // target instead.
        if (dot(delta, delta) < dot(e, e)) {
            gravity = add(gravity, delta);
        } else {
            gravity = target;
        }

        const Vec3 w = rotate(orientation, normalised(gravity));
        // Clamped because rounding can push the value just past 1, where acos returns NaN.
        const float error_angle = std::acos(std::clamp(-w[1], -1.0f, 1.0f));
        const Vec3 tilt_axis = normalised(cross(Vec3{0, -1, 0}, w));
        orientation = mul(orientation, axis_angle(tilt_axis, error_angle));
        accel_without_gravity = add(a, gravity);
    }
    const float n = std::sqrt(orientation.w * orientation.w + orientation.x * orientation.x +
                              orientation.y * orientation.y + orientation.z * orientation.z);
    if (n > 0) orientation = {orientation.w / n, orientation.x / n, orientation.y / n, orientation.z / n};
}

GyroMotion::GyroMotion() { link(); }
GyroMotion::GyroMotion(const GyroMotion& other)
    : settings(other.settings), calibrated_gyro(other.calibrated_gyro), last_accel(other.last_accel),
      motion(other.motion), calibration(other.calibration), stillness(other.stillness) {
    link();
}
GyroMotion& GyroMotion::operator=(const GyroMotion& other) {
    settings = other.settings;
    calibrated_gyro = other.calibrated_gyro;
    last_accel = other.last_accel;
    motion = other.motion;
    calibration = other.calibration;
    stillness = other.stillness;
    link();
    return *this;
}

// The parts hold pointers to settings and calibration inside this same object. A copy would point
// into its source, so both constructors and the assignment call this after the members are set.
void GyroMotion::link() {
    motion.settings = &settings;
    stillness.settings = &settings;
    stillness.calibration = &calibration;
}

// Calibration runs before the motion update, so a sample already benefits from the bias it helped
// to learn. Returns false for unusable input or a non-finite result, with the state as it was
// before.
bool GyroMotion::process_sample(const Vec3& gyro, const Vec3& accel, float dt) {
    if (all_zero(gyro) && all_zero(accel)) return true; // no information: nothing changes
    if (!finite(gyro) || !finite(accel) || !std::isfinite(dt) || dt < 0) return false;
    const GyroMotion before = *this;
    stillness.add_sample(gyro, accel, dt, true);
    const Vec3 bias = calibration.bias();
    const Vec3 calibrated = sub(gyro, bias);
    motion.update(calibrated, accel, calibration.gravity_length(), dt);
    calibrated_gyro = calibrated;
    last_accel = accel;
    if (!finite_state(*this)) {
        *this = before;
        return false;
    }
    return true;
}

// Yaw is the turning speed in the Y/Z plane, with its sign taken from gravity. For g = (0, -1, 0)
// and w = (0, 10, 0), t is -10 and yaw is min(10, 14.1) = 10. The factor 1.41 keeps full speed
// until the turning axis is about 45 degrees off gravity, then fades it.
std::array<float, 2> gyro_aim_rate(const Vec3& w, const Vec3& g) {
    const float t = g[1] * w[1] + g[2] * w[2];
    float yaw = std::min(std::sqrt(w[1] * w[1] + w[2] * w[2]), 1.41f * std::fabs(t));
    if (t > 0) yaw = -yaw;
    return {w[0], yaw};
}

void handle_sensor_event(const SDL_ControllerSensorEvent& event) {
    if (event.sensor == SDL_SENSOR_ACCEL) {
        const Vec3 accel = {event.data[0] / 9.80665f, event.data[1] / 9.80665f, event.data[2] / 9.80665f};
        // A non-finite reading is skipped, leaving the last good one for the gyro samples that
        // follow.
        if (finite(accel)) get_controller_state(event.which).accel = accel;
    } else if (event.sensor == SDL_SENSOR_GYRO) {
        ControllerState& state = get_controller_state(event.which);
        // SDL reports radians per second; 57.29578 is 180 / pi.
        const Vec3 omega = {event.data[0] * 57.29578f, event.data[1] * 57.29578f, event.data[2] * 57.29578f};
        // Unsigned difference: a wrapped timestamp still gives the elapsed time.
        const float dt = static_cast<float>(event.timestamp - state.last_sensor_time) * 0.001f;
        const bool used = state.motion.process_sample(omega, state.accel, dt);
        // Advanced even for a rejected sample, so that the next dt covers only its own interval.
        state.last_sensor_time = event.timestamp;
        if (!used) return;
        const auto aim = gyro_aim_rate(state.motion.calibrated_gyro, state.motion.motion.gravity);
        if (std::isfinite(aim[0]) && std::isfinite(aim[1])) add_controller_aim_delta(event.which, aim[0], aim[1]);
    }
}

} // namespace quarninput
