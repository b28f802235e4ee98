#pragma once
// An actor's records that more than one area reads: the ActorData of its SceneNode, and the
// ActorBaseRecord, BehaviourStateRecord, MotionRecord, DynamicsHolder and DynamicsRecord it
// points to. The data and engine areas
// make and keep them; the script handlers, the motion step and the graphics code read them
// through these offsets.

#include <cstdint>

namespace quarniled {

// The actor's 44-byte record of eleven component pointers (0 where the actor lacks one).
struct ActorData {
    static constexpr std::uint32_t size = 44;

    // The BehaviourStateRecord, the ActorBaseRecord and the dynamics holder.
    static constexpr std::uint32_t behaviour_state = 0x00, base = 0x04, dynamics = 0x08;
    // The ScriptRecord (its word +0x00 the actor's script record) and the MotionRecord.
    static constexpr std::uint32_t script = 0x0C, motion = 0x10;
    // The ActorStateRecord, the ListCursor and the ActorVisualRecord (the light record).
    static constexpr std::uint32_t state = 0x14, list_cursor = 0x18, visual = 0x1C;
    // The draw record (always made), the sound record and the builder's two-word record.
    static constexpr std::uint32_t draw = 0x20, sound = 0x24, builder_pair = 0x28;
};

// The actor's base properties, 48 bytes, zero-filled when made.
struct ActorBaseRecord {
    static constexpr std::uint32_t size = 48;

    // The builder's identifier and the actor's descriptor number.
    static constexpr std::uint32_t identifier = 0x00, descriptor = 0x04;
    // The back-link to the actor's SceneNode (0: not linked).
    static constexpr std::uint32_t scene_node = 0x08;
    // The two mode words the builder sets: the reset mode (5 or 0; with 0 a zone reset resets the
    // actor unless its latch bit is set) and the activity (0 to 5: which slot handlers the scene
    // passes run, and when the actor leaves play).
    static constexpr std::uint32_t reset_mode = 0x0C, activity = 0x10;
    // The frame stamp (the frame of the last per-actor update; every reset clears it) and the
    // builder's value.
    static constexpr std::uint32_t frame_stamp = 0x14, builder_value = 0x18;
    // Non-zero: attaching the actor's drawing also runs the drawing's second step.
    static constexpr std::uint32_t draw_link = 0x1C;
    // The value bytes: the value, its maximum and the upper bound of the maximum.
    static constexpr std::uint32_t value = 0x1D, maximum = 0x1E, upper_bound = 0x1F;
    // The flag word, the drawing mode byte and the flag byte.
    static constexpr std::uint32_t flag_word = 0x20, drawing_mode = 0x24, flag_byte = 0x25;
    // The start and the end of the actor's fade (defaults 70 and 80).
    static constexpr std::uint32_t fade_start = 0x26, fade_end = 0x27;
    // The snapshots a reset restores: flag word, value, maximum, the flag byte's field.
    static constexpr std::uint32_t flag_snapshot = 0x28, value_snapshot = 0x2C, maximum_snapshot = 0x2D,
                                   field_snapshot = 0x2E;
    // The activation range, in world units (default 70): an actor at least this far from the
    // player (the distances along the three axes summed) is out of range.
    static constexpr std::uint32_t activation_range = 0x2F;
};

// The actor's behaviour state: the state (or animation clip) it plays, its timing, its channels
// and its script timing, 240 bytes.
struct BehaviourStateRecord {
    static constexpr std::uint32_t size = 240;

    // The state word the mode handler hands on, the current BehaviourStateDef (the current clip),
    // the key of the last switch request, the marker lookup's selector (the actor's event table)
    // and the actor model (48 bytes; a clip is set outright only while its word +0x10 is set).
    static constexpr std::uint32_t state_word = 0x00, current = 0x04, request = 0x08, selector = 0x10, model = 0x14;
    // The actor's local TransformRecord (88 bytes) and the address of its node's world transform.
    static constexpr std::uint32_t transform = 0x18, world_transform = 0x70;
    // The current frame (u16), the repeat count and marker cursor (bytes), the per-marker bytes.
    static constexpr std::uint32_t frame = 0x74, repeats = 0x76, cursor = 0x77, countdowns = 0x78;
    // The number of 8-byte channel entries at `channels` (u16).
    static constexpr std::uint32_t channel_count = 0x82;
    // The switch: the clip current at the last switch, the target clip, the start frame (u16).
    static constexpr std::uint32_t previous_clip = 0x84, target = 0x88, start_frame = 0x8C;
    // The ended and at-end flags (bytes).
    static constexpr std::uint32_t ended = 0x8E, at_end = 0x8F;
    // The 20-byte channel descriptors (the part entries), their count (word) and the first of
    // their chain.
    static constexpr std::uint32_t channel_table = 0x90, descriptor_count = 0x94, channel_chain = 0x98;
    // The 8-byte channel entries, one per node channel of the clip.
    static constexpr std::uint32_t channels = 0x9C;
    // A float cleared by a switch, and the keyed list of effect parameters.
    static constexpr std::uint32_t blend = 0xA8, effects = 0xB0;
    // Timing on the game clock: the start time, the overshoot, the last advance's clock value,
    // the previous frame (s16), the just-switched and held flags (bytes).
    static constexpr std::uint32_t start_time = 0xB4, overshoot = 0xB8, advanced_at = 0xBC, previous_frame = 0xC0,
                                   switched = 0xC2, held = 0xC3;
    // Two scale factors (f32, 1.0 when made).
    static constexpr std::uint32_t scale_0 = 0xC4, scale_1 = 0xC8;
    // The timing steps since the last switch (u16), the rate in frames per second and the
    // switch-pending flag (bytes).
    static constexpr std::uint32_t steps = 0xCC, rate = 0xCE, pending = 0xCF;
    // The reset value of the node's draw flag word and the word the mode handler copies there.
    static constexpr std::uint32_t draw_reset = 0xD0, draw_flags = 0xD4;
    // The frame stamp of the last timing step, and a stored vector (three floats).
    static constexpr std::uint32_t stepped_at = 0xD8, vector = 0xDC;
    // Bytes: the pose update runs every frame while `edited` is set; eight one-bit flags; the
    // script's period and tick counter.
    static constexpr std::uint32_t edited = 0xE8, events = 0xE9, period = 0xEA, tick = 0xEB;
    // The script phase counter (u16) and the opacity byte the mode handler hands to the node.
    static constexpr std::uint32_t phase = 0xEC, opacity = 0xEE;
};

// The motion record of an actor that moves by itself, 384 bytes.
struct MotionRecord {
    static constexpr std::uint32_t size = 384;

    // The four 124-byte MotionStateBlocks: the initial block, the current block (what the motion
    // step uses this frame), the saved block and the previous-frame block (the step's block, a
    // copy of the current one taken once per cycle).
    static constexpr std::uint32_t initial = 0x00, current = 0x04, saved = 0x08, previous = 0x0C;
    // The motion step's working values, all cleared by a full reset (three floats each). The
    // steering phases measure from the reference point and hold at the hold point; the contact
    // phases keep in the same words the position where the actor entered contact mode and the
    // point a contact search chose.
    static constexpr std::uint32_t reference = 0x10, hold = 0x1C;
    static constexpr std::uint32_t contact_origin = 0x10, contact_point = 0x1C;
    // The fixed follow point and the fixed target point that the scripts set, the own reference
    // direction and the own up direction (three floats each).
    static constexpr std::uint32_t fixed_follow = 0x28, fixed_target = 0x34, own_direction = 0x40, own_up = 0x4C;
    // The blend weight of the second support (f32), the remembered yaw turn (f32) and the mode
    // word (0 free, 1 moving to the contact point, 2 contact point chosen, 3 to 5 the complete
    // step's own).
    static constexpr std::uint32_t blend = 0x58, remembered_turn = 0x5C, mode = 0x60;
    // The contact mode's re-search timer, the interval timer of the main contact check, the
    // blocked-time timer and the stillness time (f32, milliseconds).
    static constexpr std::uint32_t research_timer = 0x64, interval_timer = 0x68, blocked_timer = 0x6C,
                                   still_time = 0x70;
    // The per-cycle flags, the stash flags and the turn side (s8: 0, 1, -1, -2).
    static constexpr std::uint32_t cycle_flags = 0x74, stash_flags = 0x75, turn_side = 0x76;
    // Two eight-entry histories of three floats and their shared weights.
    static constexpr std::uint32_t history_1 = 0x78, history_2 = 0xD8, weights = 0x138;
    // Three reference axis vectors and the start flag.
    static constexpr std::uint32_t axis_1 = 0x158, axis_2 = 0x164, axis_3 = 0x170, start_flag = 0x17C;
};

namespace motion_record {
// Bits of the per-cycle flags, named as the block copies, the steering phases and the contact
// phases each use them: this cycle's current-to-previous snapshot is done (the step's copy taken);
// the initial block was copied into the current one (the support handling and the contact phases
// off); the actor is still (the contact search starts near the anchor).
inline constexpr std::uint8_t snapshot_done = 0x01, cycle_taken = 0x01;
inline constexpr std::uint8_t initial_copied = 0x02, support_off = 0x02, no_contact_phases = 0x02;
inline constexpr std::uint8_t still = 0x04, near_anchor_search = 0x04;
// Bits of the stash flags: the current block is stashed in the saved one (in effect); an approach
// is requested (a contact changed); the actor holds (a contact phase was entered).
inline constexpr std::uint8_t stashed = 0x02, saved_in_effect = 0x02;
inline constexpr std::uint8_t approach = 0x04, contact_changed = 0x04;
inline constexpr std::uint8_t holding = 0x08, phase_entry = 0x08;
} // namespace motion_record

// One of the four parameter sets of a MotionRecord, 124 bytes, copied whole.
struct MotionStateBlock {
    static constexpr std::uint32_t size = 124;

    // The follow offset and the anchor offset (three floats each).
    static constexpr std::uint32_t follow_offset = 0x00, anchor_offset = 0x0C;
    // The minimum and maximum distance from the support anchor, the trial test's extra clearance
    // and a parameter no routine reads (f32 each).
    static constexpr std::uint32_t min_distance = 0x18, max_distance = 0x1C, clearance = 0x20, unread_24 = 0x24;
    // The yaw base and half-range, the pitch base and half-range (f32, radians).
    static constexpr std::uint32_t yaw_base = 0x28, yaw_range = 0x2C, pitch_base = 0x30, pitch_range = 0x34;
    // The fixed target speed with the target's acceleration divisor and approach factor, the fixed
    // angular speed with its two, the fixed follow speed with its two (f32 each; the publication
    // hands them to the DynamicsRecord's position, orbit and aim steps).
    static constexpr std::uint32_t fixed_target_speed = 0x38, target_divisor = 0x3C, target_approach = 0x40;
    static constexpr std::uint32_t fixed_angular_speed = 0x44, angular_divisor = 0x48, angular_approach = 0x4C;
    static constexpr std::uint32_t fixed_follow_speed = 0x50, follow_divisor = 0x54, follow_approach = 0x58;
    // The camera width the actor wants of a view it drives (f32; 0.0 none).
    static constexpr std::uint32_t camera_width = 0x5C;
    // The minimum and maximum height of the target point (f32).
    static constexpr std::uint32_t min_height = 0x60, max_height = 0x64;
    // The first and second support SceneNodes (0 none).
    static constexpr std::uint32_t support = 0x68, second_support = 0x6C;
    // The option bits and the control bits (u16 each).
    static constexpr std::uint32_t options = 0x70, controls = 0x72;
    // The view slot the actor drives (1 or 2, 0 none), the channel of the support's table (s8;
    // 255 none) and the view flag, without which the view slot does not count (byte).
    static constexpr std::uint32_t view_slot = 0x74, channel = 0x78, view_flag = 0x79;
};

namespace motion_state_block {
// The channel byte of a block that names no channel.
inline constexpr std::uint8_t no_channel = 255;
// Control bits.
inline constexpr std::uint16_t two_supports = 0x0002, no_obstacle_turning = 0x0004, named_two = 0x0008,
                               reanchor_off = 0x0020, approaching = 0x0040, fixed_speeds = 0x0080,
                               follow_from_record = 0x1000, fixed_target = 0x2000, held = 0x3000, own_vectors = 0x4000;
} // namespace motion_state_block

// The holder of an actor's dynamics, 12 bytes.
struct DynamicsHolder {
    static constexpr std::uint32_t size = 12;

    // The DynamicsRecord, the 28-byte companion block the object motion uses, and the kind of
    // the collision shape last attached.
    static constexpr std::uint32_t record = 0x00, companion = 0x04, shape_kind = 0x08;
};

// An actor's dynamics: 340, 476 or 824 bytes by its kind, with a 364-byte extension where its
// kind word says so. The fields every kind has, as the data, motion and script areas read them.
struct DynamicsRecord {
    // The attached collision shape, the flag word and the kind word (its low three bits the kind
    // code, bit 0x4000 an extension present).
    static constexpr std::uint32_t shape = 0x04, flags = 0x08, kind = 0x0C;
    // The gravity and the step factor (floats), the velocity and the scale (three floats each).
    static constexpr std::uint32_t gravity = 0x10, factor = 0x14, velocity = 0x3C, scale = 0x48;
    // The previous and the current TransformRecord of the step.
    static constexpr std::uint32_t previous_transform = 0x78, current_transform = 0xD0;
    // The address of the extension.
    static constexpr std::uint32_t extension = 0x150;
    // The last collision pass, the support's and the wall's normals (of the larger kinds).
    static constexpr std::uint32_t last_pass = 0x1A8, support_normal = 0x1C0, wall_normal = 0x1CC;
    // The record this one rides on (of the largest kind).
    static constexpr std::uint32_t support = 0x284;
};

} // namespace quarniled
