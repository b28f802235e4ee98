/*
 * Stands in for a game function that gathers contacts. Each call is logged with its four argument
 * registers, takes the next prepared list, writes its records to guest memory and returns their
 * number in v0.
 */
#include "harness/contact_gatherer.h"

#include "quarn/rdram.h"

namespace harness {

namespace {
void put3(std::uint8_t* rdram, std::uint32_t at, const std::array<float, 3>& v) {
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, at + 4 * i, v[i]);
}
} // namespace

void ContactRecord::write(std::uint8_t* rdram, std::uint32_t at) const {
    // Clearing all 108 bytes first leaves zero in the words no field covers, at 0x2C, 0x64 and
    // 0x68.
    quarn::fill_rdram(rdram, at, 0, 108);
    quarn::store_f32(rdram, at + 0x00, t);
    put3(rdram, at + 0x04, normal);
    put3(rdram, at + 0x10, point);
    quarn::store_u32(rdram, at + 0x1C, own);
    quarn::store_u32(rdram, at + 0x20, touched);
    quarn::store_u32(rdram, at + 0x24, node);
    quarn::store_u32(rdram, at + 0x28, flags);
    quarn::store_u32(rdram, at + 0x30, kind);
    put3(rdram, at + 0x34, correction);
    put3(rdram, at + 0x40, direction);
    put3(rdram, at + 0x4C, reference);
    quarn::store_f32(rdram, at + 0x58, reach);
    quarn::store_f32(rdram, at + 0x5C, friction);
    quarn::store_f32(rdram, at + 0x60, bounce);
}

ContactGatherer::ContactGatherer()
    : fake_(0x800C3580u, [this](std::uint8_t* rdram, CpuContext* ctx) {
          const GatherCall call{quarn::gpr_u32(ctx, reg::a0), quarn::gpr_u32(ctx, reg::a1),
                                quarn::gpr_u32(ctx, reg::a2), quarn::gpr_u32(ctx, reg::a3)};
          calls_.push_back(call);
          std::uint32_t n = 0;
          // Once the prepared lists are used up, further calls write nothing and return 0. Records
          // lie 108 bytes apart, so the third starts at +216.
          if (next_ < lists_.size()) {
              const auto& list = lists_[next_++];
              for (const ContactRecord& c : list) c.write(rdram, call.array + 108 * n++);
          }
          quarn::set_gpr_u32(ctx, reg::v0, n);
      }) {}

} // namespace harness
