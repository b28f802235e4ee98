/*
 * Answers the game's controller and rumble calls from the host's input callbacks. Queries and
 * reads complete at once: the start call posts the SI event, and the matching get call then asks
 * the host and fills the game's records. Both get calls cover the channels set by osContSetCh, a
 * count that osContInit puts back to the maximum. Rumble depends on osMotorInit, which sets a flag
 * in the game's own record that the start and stop calls test. The _quarn functions move arguments
 * and results between registers and these calls.
 */
#include "kalvane/controllers.h"

#include "kalvane/callbacks.h"
#include "kalvane/vi.h"
#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kalvane {

namespace {

// Changed only by the game thread that holds control; atomic because the port's threads may
// read it for display.
std::atomic<int> g_channel_count{max_controllers};

// Nothing is left to wait for, so the event that the game expects from the serial interface is
// posted straight away.
void post_si_event() { video_interface().post_event(OsEvent::si, MessageSource::si); }

// The host packs two numbers in one value: the device in the low 32 bits, the accessory in the
// high 32. 0x0000000100000001 is device 1 with accessory 1.
std::uint32_t device_kind(std::uint64_t info) { return static_cast<std::uint32_t>(info); }
std::uint32_t accessory_kind(std::uint64_t info) { return static_cast<std::uint32_t>(info >> 32); }

// Statuses of the first `channels` channels; with `bit_pattern` also the byte of present channels.
void fill_statuses(std::uint8_t* rdram, std::uint32_t status_array, int channels, std::uint32_t bit_pattern) {
    const auto query = input_callbacks().query_controller_info;
    if (!query) {
        for (int i = 0; i < channels; ++i) {
            quarn::store_u8(rdram, status_array + os_cont_status::size * i + os_cont_status::error,
                            cont_error_no_response);
        }
        return;
    }
    std::uint8_t pattern = 0;
    for (int i = 0; i < channels; ++i) {
        const std::uint32_t record = status_array + os_cont_status::size * i;
        const std::uint64_t info = query(i);
        // An absent controller gets just its error byte; type and status keep what the game's
        // record held. Its pattern bit stays clear, so controllers on channels 0 and 2 give 0b101.
        if (device_kind(info) == 0) {
            quarn::store_u8(rdram, record + os_cont_status::error, cont_error_no_response);
            continue;
        }
        quarn::store_u16(rdram, record + os_cont_status::type, device_kind(info) == 1 ? 5 : 0);
        quarn::store_u8(rdram, record + os_cont_status::status, accessory_kind(info) != 0 ? 1 : 0);
        quarn::store_u8(rdram, record + os_cont_status::error, 0);
        pattern = static_cast<std::uint8_t>(pattern | (1u << i));
    }
    // Address 0 means that the caller wants no pattern, as in osContGetQuery.
    if (bit_pattern != 0) quarn::store_u8(rdram, bit_pattern, pattern);
}

// Non-finite positions from a host device count as centred.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Goes through int, which cuts toward zero, so both directions of the stick lose their fraction
// alike: 69.6 gives 69 and -69.6 gives -69.
std::int8_t truncate_to_s8(float v) { return static_cast<std::int8_t>(static_cast<int>(v)); }

// Returns 5 unless osMotorInit has succeeded on this record. Without a rumble callback it still
// reports success, and nothing shakes.
std::int32_t motor_switch(std::uint8_t* rdram, std::uint32_t pfs, bool on) {
    if ((quarn::load_s32(rdram, pfs + os_pfs_motor::status) & os_pfs_motor::status_motor) == 0) return 5;
    if (const auto rumble = input_callbacks().set_rumble_state) {
        rumble(quarn::load_s32(rdram, pfs + os_pfs_motor::channel), on);
    }
    return 0;
}

} // namespace

std::array<std::int8_t, 2> map_stick_to_gate(float x, float y) {
    x = finite_or_zero(x);
    y = finite_or_zero(y);
    // Single precision throughout, in this order: the gate's corners land where the console's
    // stick reaches them.
    const float angle = std::atan2(y, x);
    // Positions outside the unit circle are pulled back to its edge: (1, 1) has length 1.41 and
    // counts as 1.
    const float magnitude = std::min(1.0f, std::sqrt(x * x + y * y));
    // atan2 may be negative, and fmod keeps the sign, so a full turn is added first. The angle
    // then folds into one quarter: 100 degrees becomes 10.
    const float folded = std::fmod(angle + 6.2831855f, 1.5707964f);
    // The distance to the nearest axis, from 0 to 45 degrees, which makes the gate's shape repeat
    // in every eighth of the circle.
    const float to_axis = folded > 0.7853982f ? 1.5707964f - folded : folded;
    const float s = std::sin(3.1415927f - to_axis + -1.3941457f);
    // At full tilt the scale lies between about 81 and 98, so both results fit in a signed byte.
    // On the diagonal s is about 0.820 and the scale 98.4, which gives 69 on each axis; along an
    // axis the scale is about 82.
    const float scale = (80.7239f / s) * magnitude;
    return {truncate_to_s8(std::cos(angle) * scale), truncate_to_s8(std::sin(angle) * scale)};
}

int controller_channel_count() { return g_channel_count.load(std::memory_order_relaxed); }

std::int32_t osContInit(std::uint8_t* rdram, std::uint32_t, std::uint32_t bit_pattern, std::uint32_t status_array) {
    g_channel_count.store(max_controllers, std::memory_order_relaxed);
    fill_statuses(rdram, status_array, max_controllers, bit_pattern);
    return 0;
}

std::int32_t osContReset(std::uint8_t*, std::uint32_t, std::uint32_t) { return 0; }

std::int32_t osContStartQuery(std::uint8_t*, std::uint32_t) {
    post_si_event();
    return 0;
}

void osContGetQuery(std::uint8_t* rdram, std::uint32_t status_array) {
    fill_statuses(rdram, status_array, controller_channel_count(), 0);
}

std::int32_t osContStartReadData(std::uint8_t*, std::uint32_t) {
    // Polls before the event is posted, because the event may wake a game thread that goes on to
    // read the pads.
    if (const auto poll = input_callbacks().poll_devices) poll();
    post_si_event();
    return 0;
}

std::array<PadRecord, max_controllers> osContGetReadData() {
    std::array<PadRecord, max_controllers> pads{};
    const auto read = input_callbacks().read_controller;
    const int channels = controller_channel_count();
    for (int i = 0; i < channels && read; ++i) {
        std::uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        // A channel whose read fails keeps its value-initialised record; one bad channel doesn't
        // stop the others.
        if (!read(i, &buttons, &x, &y)) continue;
        const auto stick = map_stick_to_gate(x, y);
        pads[i] = PadRecord{buttons, stick[0], stick[1], 0};
    }
    return pads;
}

// Larger counts are cut to max_controllers, which keeps the loops over channels inside their
// arrays.
std::int32_t osContSetCh(std::uint8_t count) {
    g_channel_count.store(count < max_controllers ? count : max_controllers, std::memory_order_relaxed);
    return 0;
}

// Fills in the record and returns 0 when the channel has device 1 with accessory 1. Otherwise the
// result is 4 for no such device or no query callback, 1 for no accessory and 11 for another kind.
std::int32_t osMotorInit(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t pfs, std::int32_t channel) {
    quarn::store_u32(rdram, pfs + os_pfs_motor::queue, queue);
    quarn::store_u32(rdram, pfs + os_pfs_motor::channel, static_cast<std::uint32_t>(channel));
    quarn::store_u8(rdram, pfs + os_pfs_motor::active_bank, 0xFF);
    // Cleared before the checks and set to status_motor after the last one, so a failed init also
    // disables a record that worked before.
    quarn::store_u32(rdram, pfs + os_pfs_motor::status, 0);
    const auto query = input_callbacks().query_controller_info;
    if (!query) return 4;
    const std::uint64_t info = query(channel);
    if (device_kind(info) != 1) return 4;
    if (accessory_kind(info) == 0) return 1;
    if (accessory_kind(info) != 1) return 11;
    quarn::store_u32(rdram, pfs + os_pfs_motor::status, os_pfs_motor::status_motor);
    return 0;
}

std::int32_t osMotorStart(std::uint8_t* rdram, std::uint32_t pfs) { return motor_switch(rdram, pfs, true); }
std::int32_t osMotorStop(std::uint8_t* rdram, std::uint32_t pfs) { return motor_switch(rdram, pfs, false); }

// ---- Entry points -------------------------------------------------------------------------------

namespace {
std::uint32_t arg(const CpuContext* ctx, int n) { return quarn::gpr_u32(ctx, reg::a0 + n); }
} // namespace

void osContInit_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0, osContInit(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)));
}

void osContStartQuery_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0, osContStartQuery(rdram, arg(ctx, 0)));
}

void osContGetQuery_quarn(std::uint8_t* rdram, CpuContext* ctx) { osContGetQuery(rdram, arg(ctx, 0)); }

void osContStartReadData_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0, osContStartReadData(rdram, arg(ctx, 0)));
}

void osContGetReadData_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t pads = arg(ctx, 0);
    const auto records = osContGetReadData();
    for (std::uint32_t i = 0; i < max_controllers; ++i) {
        // A channel without data keeps whatever the game's record held.
        if (records[i].error != 0) continue;
        const std::uint32_t record = pads + os_cont_pad::size * i;
        quarn::store_u16(rdram, record + os_cont_pad::buttons, records[i].buttons);
        // The cast keeps the bits of a negative position: -1 is stored as 0xFF.
        quarn::store_u8(rdram, record + os_cont_pad::stick_x, static_cast<std::uint8_t>(records[i].stick_x));
        quarn::store_u8(rdram, record + os_cont_pad::stick_y, static_cast<std::uint8_t>(records[i].stick_y));
        quarn::store_u8(rdram, record + os_cont_pad::error, 0);
    }
}

void osContSetCh_quarn(std::uint8_t*, CpuContext* ctx) {
    // The count is a byte, so only the low eight bits of the register matter: 0x104 sets 4.
    quarn::set_gpr_s32(ctx, reg::v0, osContSetCh(static_cast<std::uint8_t>(arg(ctx, 0))));
}

void osContReset_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0, osContReset(rdram, arg(ctx, 0), arg(ctx, 1)));
}

void osMotorInit_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0,
                       osMotorInit(rdram, arg(ctx, 0), arg(ctx, 1), static_cast<std::int32_t>(arg(ctx, 2))));
}

void osMotorStart_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0, osMotorStart(rdram, arg(ctx, 0)));
}

void osMotorStop_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0, osMotorStop(rdram, arg(ctx, 0)));
}

} // namespace kalvane
