/*
 * Runs one collision pass over a record laid out in emulated memory, with the contact query
 * replaced by a lambda. A test shapes the record with kind, set and move_to, scripts contact lists
 * with queue or repeat_, then calls pass. Each query logs its probe in calls_, writes the next
 * list to the caller's array and answers 1 or 0, while governing_ collects what the resolvers
 * report. The constructor sets up memory and fixed fake results first, so a test only writes what
 * differs.
 */
#pragma once
// The fixture of the collision resolver tests: a record with an extension, a contact query
// scripted per call (each call takes the next list, or the same list again when one repeats) that
// records the probe's start and end, and fakes of the routines around the resolvers.

#include "game_functions.h"
#include "harness/contact_gatherer.h"
#include "harness/fakes.h"
#include "dynamics_test.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <optional>
#include <vector>

namespace collision_test {

using dynamics_test::Vec;
using harness::ContactRecord;
using harness::FakeFunction;

constexpr std::uint32_t record = 0x80480000u, node = 0x80490000u, extension = 0x804A0000u, array = 0x80500000u,
                        element = 0x80510000u, bouncy = 0x80510010u, rough = 0x80510020u, surfaces = 0x80510100u,
                        count_at = 0x80520000u;
using quarniled::globals::motion_calls;
using quarniled::globals::sweep_first;
constexpr std::uint32_t contact_limit = 0x800CA510u;
constexpr std::uint32_t prev_t = record + 0x7C, cur_t = record + 0xD4, velocity = record + 0x3C;

struct QueryCall {
    Vec start, end;
    std::uint32_t limit, counter;
};

class CollisionFixture : public dynamics_test::MotionTest {
protected:
    // The logs and lists are declared before the fakes, so they exist before any lambda that
    // captures this can run and outlive the fakes on destruction. Keep that order when adding
    // members.
    CollisionFixture()
        : query_(0x8007BFB0u,
                 [this](std::uint8_t* r, CpuContext* c) {
                     const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
                     // The start and end pointers are the fifth and sixth arguments, passed on the
                     // stack, and each vector begins 4 bytes in. The limit and counter are read
                     // here because they may have changed again by the time the pass returns.
                     calls_.push_back({get(quarn::load_u32(r, sp + 0x10) + 4), get(quarn::load_u32(r, sp + 0x14) + 4),
                                       word(contact_limit), word(motion_calls)});
                     std::vector<ContactRecord> list;
                     // A list in repeat_ takes precedence and is not used up, so queued lists wait
                     // behind it. With neither set the list stays empty and the query answers 0.
                     if (repeat_) {
                         list = *repeat_;
                     } else if (!lists_.empty()) {
                         list = lists_.front();
                         lists_.pop_front();
                     }
                     const std::uint32_t out = quarn::gpr_u32(c, reg::a1);
                     for (std::uint32_t i = 0; i < list.size(); ++i) list[i].write(r, out + 108 * i);
                     quarn::store_u32(r, quarn::gpr_u32(c, reg::a0), static_cast<std::uint32_t>(list.size()));
                     // Any non-empty list counts as a hit, whatever its kinds or flags, so a test
                     // queues only contacts meant to reach the resolvers.
                     quarn::set_gpr_u32(c, reg::v0, list.empty() ? 0 : 1);
                 }),
          period_(0x80032440u), crusher_(0x80082658u),
          report_(0x8007C748u,
                  [this](std::uint8_t* r, CpuContext* c) {
                      governing_.push_back(quarn::load_u32(r, quarn::gpr_u32(c, reg::sp) + 0x10));
                  }),
          back_facing_(0x80081D60u), block_(0x8009E11Cu), base_(0x800372D4u) {
        period_.returns(1);
        crusher_.returns(0);
        block_.returns(0);
        base_.returns(0);
        quarn::store_u32(rdram, 0x800C8990u, array);
        quarn::store_f32(rdram, 0x800CC208u, 1e30f);
        quarn::store_u32(rdram, contact_limit, 75);
        quarn::store_f32(rdram, record + 0x14, 0.5f);
        quarn::store_f32(rdram, record + 0x18, 0.5f);
        quarn::store_u32(rdram, record + 0x150, extension);
        // An all-ones word at +0x0C means no surface record, so this default element brings no
        // surface flags, while bouncy has 0x0003 and rough 0x0001.
        quarn::store_u32(rdram, element + 0x0C, 0xFFFFFFFFu);
        quarn::store_u32(rdram, bouncy + 0x0C, surfaces);
        quarn::store_u16(rdram, surfaces + 2, 0x0003);
        quarn::store_u32(rdram, rough + 0x0C, surfaces + 0x10);
        quarn::store_u16(rdram, surfaces + 0x12, 0x0001);
        put(prev_t, {0, 0, 0});
    }
    void set(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    void kind(std::uint32_t k) { quarn::store_u32(rdram, record + 0x0C, k); }
    std::uint32_t kind() const { return word(record + 0x0C); }
    void move_to(const Vec& cur) { put(cur_t, cur); }
    // The time step travels in an integer register, so its bits are passed, not a converted value.
    void pass(float time = 0.1f) {
        call(func_80079550, {.a0 = record, .a1 = node, .a2 = std::bit_cast<std::uint32_t>(time)});
    }
    void queue(std::vector<ContactRecord> list) { lists_.push_back(std::move(list)); }

    static ContactRecord contact(Vec normal, Vec point, Vec correction = {0, 0, 0}, float t = 0.5f) {
        ContactRecord c;
        c.normal = normal;
        c.point = point;
        c.correction = correction;
        c.t = t;
        c.flags = 1;
        c.own = element;
        c.touched = element;
        return c;
    }

    std::vector<QueryCall> calls_;
    std::vector<std::uint32_t> governing_;
    std::deque<std::vector<ContactRecord>> lists_;
    std::optional<std::vector<ContactRecord>> repeat_;
    FakeFunction query_, period_, crusher_, report_, back_facing_, block_, base_;
};

inline void expect_vec(const Vec& got, const Vec& want, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

} // namespace collision_test
