#pragma once
// What the level loader and the actor builders share: resources read from the cartridge's
// archive into blocks of the boot heap, freed in reverse order of loading.

#include "actors.h"

namespace quarniled::level {

using actors::half;
using actors::word;

inline constexpr std::uint32_t none = 0xFFFF;

// Resource (group, id) of `size` bytes in a new boot-heap block.
inline std::uint32_t load(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id,
                          std::uint32_t size) {
    return call_game(rdram, ctx, func_80001E48, group, id, size);
}
inline void release(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block) {
    call_game(rdram, ctx, func_80002578, block);
}
// Loads (group, id) with `tag` as the address its built record will have (resident from now on).
inline std::uint32_t load_tagged(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id,
                                 std::uint32_t tag, std::uint32_t size) {
    return call_game(rdram, ctx, func_80001DE4, group, id, tag, size);
}
// The built record of (group, id), or 0 when it is not resident.
inline std::uint32_t resident(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id) {
    return call_game(rdram, ctx, func_80001CF4, group,
                     static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(id))));
}

// A zeroed block of the current module memory, stored in the word `holder` and returned.
inline std::uint32_t allocate_into(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t holder, std::uint32_t size) {
    const std::uint32_t block = call_game(rdram, ctx, func_8008AD94, size);
    actors::set_word(rdram, holder, block);
    return block;
}

// A loaded resource block that is freed when the scope ends; scopes nest, so the blocks are freed
// in exactly the reverse order of loading.
class Block {
public:
    Block(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id, std::uint32_t size)
        : rdram_(rdram), ctx_(ctx), address_(load(rdram, ctx, group, id, size)) {}
    Block(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address) : rdram_(rdram), ctx_(ctx), address_(address) {}
    // Freeing keeps the result registers, so a builder may set its result before its blocks go.
    ~Block() {
        const std::uint64_t v0 = ctx_->gpr[reg::v0], v1 = ctx_->gpr[reg::v1];
        release(rdram_, ctx_, address_);
        ctx_->gpr[reg::v0] = v0;
        ctx_->gpr[reg::v1] = v1;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    std::uint32_t address() const { return address_; }
    std::uint32_t u16(std::uint32_t offset) const { return half(rdram_, address_ + offset); }
    std::uint32_t u8(std::uint32_t offset) const { return actors::byte(rdram_, address_ + offset); }
    std::uint32_t u32(std::uint32_t offset) const { return word(rdram_, address_ + offset); }

private:
    std::uint8_t* rdram_;
    CpuContext* ctx_;
    std::uint32_t address_;
};

} // namespace quarniled::level
