#pragma once
// Cartridge DMA through the parallel interface (PI). Reads come from the loaded cartridge image
// (rom.h) or, through the save window, from save memory (save_memory.h); writes go to save
// memory. A finished transfer posts message 0 to its completion queue from the PI source.
//
// Device addresses are physical: below 0x08000000 nothing is served (a warning, no message);
// 0x08000000 to 0x0FFFFFFF is the save window (save types 3 and 5 only: anything else ends the
// program); 0x10000000 and above is the cartridge (read only). A transfer that would reach past
// the image, past the save buffer or past committed RDRAM is refused: nothing is copied, no
// message is posted, and a warning is printed the first time each kind happens.

#include <cstdint>

struct CpuContext;

namespace quarn {

enum class DmaDirection : std::uint32_t { device_to_rdram = 0, rdram_to_device = 1 };

// `direction`: 0 device to RDRAM, any other value RDRAM to device.
void do_dma(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t rdram_address, std::uint32_t device_address,
            std::uint32_t size, std::uint32_t direction);

// The warnings that print once, back to not yet printed (for tests).
void reset_dma_warnings();

inline constexpr std::uint32_t cart_handle_address = 0x80800000u;

// Entry points for translated code: the console routines' register contract.
// a0 request, a1 priority, a2 direction, a3 device address (forced into the cartridge domain),
// sp+16 RDRAM address, sp+20 size, sp+24 queue -> v0 0.
void osPiStartDma_quarn(std::uint8_t* rdram, CpuContext* ctx);
// Fills the cartridge handle at 0x80800000 (type 0, domain 0, base 0xB0000000) -> v0 its address.
void osCartRomInit_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osCreatePiManager_quarn(std::uint8_t* rdram, CpuContext* ctx); // nothing to do
// Never reached by this game; ends the program with an explanation.
void osEPiRawStartDma_quarn(std::uint8_t* rdram, CpuContext* ctx);

} // namespace quarn
