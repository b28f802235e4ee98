#pragma once
// Controllers and rumble through the serial interface. Queries and reads are answered from the
// port's input callbacks (callbacks.h); the stick position, a point in the unit disc, is mapped
// onto the octagonal gate of the console's stick. Every operation runs on the game thread that
// holds control.

#include <array>
#include <cstdint>

struct CpuContext;

namespace kalvane {

inline constexpr int max_controllers = 4;

// OSContStatus: one 4-byte record per channel (guest byte offsets).
namespace os_cont_status {
inline constexpr std::uint32_t type = 0;   // u16: 5 standard controller, 0 other
inline constexpr std::uint32_t status = 2; // u8: 1 accessory inserted
inline constexpr std::uint32_t error = 3;  // u8: 0 ok, 8 no response
inline constexpr std::uint32_t size = 4;
} // namespace os_cont_status

// OSContPad: 6 bytes per channel.
namespace os_cont_pad {
inline constexpr std::uint32_t buttons = 0; // u16
inline constexpr std::uint32_t stick_x = 2; // s8
inline constexpr std::uint32_t stick_y = 3; // s8
inline constexpr std::uint32_t error = 4;   // u8
inline constexpr std::uint32_t size = 6;
} // namespace os_cont_pad

// OSPfs fields that rumble uses.
namespace os_pfs_motor {
inline constexpr std::uint32_t status = 0x00;      // s32: bit 8 set = ready for rumble
inline constexpr std::uint32_t queue = 0x04;       // u32
inline constexpr std::uint32_t channel = 0x08;     // s32
inline constexpr std::uint32_t active_bank = 0x65; // u8
inline constexpr std::int32_t status_motor = 8;
} // namespace os_pfs_motor

inline constexpr std::uint8_t cont_error_no_response = 8;

struct PadRecord {
    std::uint16_t buttons = 0;
    std::int8_t stick_x = 0;
    std::int8_t stick_y = 0;
    std::uint8_t error = cont_error_no_response;
};

// Maps a unit-disc position (outside the disc counts as on its edge) onto the console stick's
// gate: an octagon whose edges lie 80.7239 from the centre, reaching 82 on the axes and about
// (69, 69) on the diagonals; positions inside scale linearly along their direction.
std::array<std::int8_t, 2> map_stick_to_gate(float x, float y);

// Channels that query and read fill: 4 after osContInit.
int controller_channel_count();

std::int32_t osContInit(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t bit_pattern,
                        std::uint32_t status_array);
std::int32_t osContReset(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t status_array);
// Posts the SI event message; the queue argument is not used.
std::int32_t osContStartQuery(std::uint8_t* rdram, std::uint32_t queue);
void osContGetQuery(std::uint8_t* rdram, std::uint32_t status_array);
// Polls the host devices, then posts the SI event message.
std::int32_t osContStartReadData(std::uint8_t* rdram, std::uint32_t queue);
// One record per channel; channels at or above the channel count report error 8.
std::array<PadRecord, max_controllers> osContGetReadData();
std::int32_t osContSetCh(std::uint8_t count);

// Rumble. Init results: 0 ready, 1 no accessory, 4 no controller, 11 another accessory.
std::int32_t osMotorInit(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t pfs, std::int32_t channel);
// 5 when the record was not made ready for rumble, else 0.
std::int32_t osMotorStart(std::uint8_t* rdram, std::uint32_t pfs);
std::int32_t osMotorStop(std::uint8_t* rdram, std::uint32_t pfs);

// Entry points for translated code: the console routines' register contract.
void osContInit_quarn(std::uint8_t* rdram, CpuContext* ctx);          // a0 queue, a1 bit-pattern byte, a2 statuses
void osContStartQuery_quarn(std::uint8_t* rdram, CpuContext* ctx);    // a0 queue
void osContGetQuery_quarn(std::uint8_t* rdram, CpuContext* ctx);      // a0 statuses
void osContStartReadData_quarn(std::uint8_t* rdram, CpuContext* ctx); // a0 queue
void osContGetReadData_quarn(std::uint8_t* rdram, CpuContext* ctx);   // a0 pad array
void osContSetCh_quarn(std::uint8_t* rdram, CpuContext* ctx);         // a0 channel count
void osContReset_quarn(std::uint8_t* rdram, CpuContext* ctx);         // a0 queue, a1 statuses (called by name)
void osMotorInit_quarn(std::uint8_t* rdram, CpuContext* ctx);         // a0 queue, a1 OSPfs, a2 channel
void osMotorStart_quarn(std::uint8_t* rdram, CpuContext* ctx);        // a0 OSPfs
void osMotorStop_quarn(std::uint8_t* rdram, CpuContext* ctx);         // a0 OSPfs

} // namespace kalvane
