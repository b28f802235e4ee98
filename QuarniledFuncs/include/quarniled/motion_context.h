#pragma once
// The motion step's working record, 208 bytes on the stack of the routine that runs the step:
// filled from the actor's SceneNode, ActorData, DynamicsRecord and MotionRecord, worked on by every
// phase of the step, and published into the DynamicsRecord. The motion area makes and runs it; the
// script area's motion queries run the phases on one of their own.

#include <cstdint>

namespace quarniled {

struct MotionContext {
    static constexpr std::uint32_t size = 208;

    // The DynamicsRecord's extension (its word +0x150), the DynamicsRecord and the MotionRecord.
    static constexpr std::uint32_t extension = 0x00, dynamics = 0x04, record = 0x08;
    // The step's state block (the MotionRecord's previous-frame block, which every phase reads;
    // a few operations put another block here for one call), and the record's current, initial
    // and saved blocks.
    static constexpr std::uint32_t block = 0x0C, current = 0x10, initial = 0x14, saved = 0x18;
    // The actor's SceneNode and its position (the world transform's translation).
    static constexpr std::uint32_t node = 0x1C, position = 0x20;
    // The target point and the predicted target point (three floats each).
    static constexpr std::uint32_t target = 0x2C, predicted = 0x38;
    // The support anchor, the smoothed support anchor (the contact candidates' origin), and the
    // second support's anchor and smoothed anchor (three floats each).
    static constexpr std::uint32_t anchor = 0x44, smoothed_anchor = 0x50, second_anchor = 0x5C,
                                   second_smoothed_anchor = 0x68;
    // The turn: 1 when the yaw was limited to a step this frame (byte), the yaw after one step and
    // the signed yaw still to turn (f32).
    static constexpr std::uint32_t turning = 0x74, stepped_yaw = 0x78, remaining_yaw = 0x7C;
    // 1 when the actor's own averaged displacement is significant (byte), and that displacement.
    static constexpr std::uint32_t own_moving = 0x80, own_displacement = 0x84;
    // 1 when the support's displacement is significant (byte), and that displacement.
    static constexpr std::uint32_t support_moving = 0x90, support_displacement = 0x94;
    // The follow point, the target offset (target point minus position) and the up vector (three
    // floats each).
    static constexpr std::uint32_t follow = 0xA0, offset = 0xAC, up = 0xB8;
    // The target speed, the angular speed and the follow speed (f32).
    static constexpr std::uint32_t target_speed = 0xC4, angular_speed = 0xC8, follow_speed = 0xCC;
};

} // namespace quarniled
