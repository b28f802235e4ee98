// The animation player and the contact collection of actors.
// Pose: microseconds per actor pose of 30 channels, every channel between two keys (two slerps,
// a non-uniform scale and three matrix products each), plus the rebuild of the global transforms
// of a 60-node subtree from the local ones by the engine's composition, beside the same arithmetic
// over plain host arrays in the same run; the ratio counter is the cost of the RDRAM accessors.
// The pose through the slots is the same work with the routines the direct paths skip replaced
// by forwarders to their own bodies, so each call goes through its slot.
// Contacts: pairs per millisecond for 50 actors in 9 areas (each actor's area neighbours the other
// eight), every actor collected in turn, with a pair-test fake of fixed cost; that cost is measured
// on its own. Clip switch: one switch of an actor with 64 active effects (the switch stops effects
// 0 to 255, the fake stopping the active ones), the pose update and the
// transition and ignored-key look-ups faked.

#include "game_bench.h"

#include <benchmark/benchmark.h>

#include "quarn/rdram_block.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

using game_bench::SlotSwap;

// Calls into game code start with sp here. The space above it must stay free, because set_stack
// writes the fifth and later arguments there.
constexpr std::uint32_t stack_top = 0x807FFC00u;

// Fakes that stand in for game routines in their slots. Those that answer put the value in v0, the
// MIPS return register, and leave RDRAM untouched.
void nothing(std::uint8_t*, CpuContext*) {}
void returns_zero(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 0); }
void returns_one(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 1); }
void returns_three(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 3); }

// One emulated machine per benchmark: its own RDRAM block and a reset register context. block must
// stay declared before rdram, because members are initialised in declaration order and rdram is
// taken from block.
struct Machine {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    Machine() { quarn::reset_context(ctx); }
    // Resets sp and lays out arguments five onwards. Under the MIPS o32 convention the first four
    // travel in registers but still have 16 bytes reserved at sp, so the fifth argument is at sp +
    // 0x10, the sixth at sp + 0x14 and so on.
    void set_stack(std::initializer_list<std::uint32_t> words) {
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        std::uint32_t at = stack_top + 0x10;
        for (std::uint32_t w : words) {
            quarn::store_u32(rdram, at, w);
            at += 4;
        }
    }
};

// ---- pose ----

constexpr std::uint32_t channel_count = 30;
constexpr std::uint32_t sine_table = 0x800F06E0u;
// The regions from s1 to variants are 0x1000 bytes apart. The fullest is s9, with two 36-byte keys
// per channel: 30 channels take 2160 bytes, and a channel count above 56 would run into header.
constexpr std::uint32_t s1 = 0x80500000u, s2 = 0x80501000u, s6 = 0x80502000u, s8 = 0x80503000u, s9 = 0x80504000u,
                        header = 0x80505000u, clip_data = 0x80506000u, state = 0x80507000u, channels = 0x80508000u,
                        variants = 0x80509000u, nodes = 0x80510000u, locals = 0x80520000u;
constexpr std::uint32_t vector_count = 64, rotation_count = 64;
// 22 words make 88 bytes, the size of the host Record: one word of kind, three of translation and
// two matrices of nine. Records are spaced 0x60 apart, so clearing one does not reach the next.
constexpr std::uint32_t record_words = 22;
constexpr std::uint32_t subtree_nodes = 60, globals = 0x80530000u;
// The subtree as a binary tree, parents before children; node i's local is channel i % 30's.
constexpr std::uint32_t parent_of(std::uint32_t i) { return (i - 1) / 2; }

// Kept in a global because the fake below is a plain function and can carry no state of its own.
std::uint32_t g_header = header;
void lookup_header(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, g_header); }
// Fake record reset: the first word becomes 1 and the remaining 21 become 0. Pose checks rely on
// both values, since a record that was only reset has a first word of 1 and a zero at +4.
void reset_record(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t x = quarn::gpr_u32(ctx, reg::a0);
    quarn::store_u32(rdram, x, 1);
    for (std::uint32_t i = 4; i < 4 * record_words; i += 4) quarn::store_u32(rdram, x + i, 0);
}

// Shared by the RDRAM and host set-ups so that both work on equal numbers. For v below 64 and i
// below 3 the result runs from 1.0 to 3.26, so no scale is zero; v = 17, i = 2 gives 1 + 0.34 + 1
// = 2.34.
float vector_component(std::uint32_t v, std::uint32_t i) {
    return 1.0f + 0.02f * static_cast<float>(v) + 0.5f * static_cast<float>(i);
}
// Quaternion x, y, z, w turning about the fixed unit axis (0.6, 0.8, 0), with 0.04·r as the half
// angle. Its length is 1 before rounding, so each component times 32767 fits a signed 16-bit word;
// r = 0 packs to 0, 0, 0, 32767.
std::array<std::int16_t, 4> packed_rotation(std::uint32_t r) {
    const float angle = 0.04f * static_cast<float>(r);
    const float q[4] = {std::sin(angle) * 0.6f, std::sin(angle) * 0.8f, 0.0f, std::cos(angle)};
    std::array<std::int16_t, 4> out{};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::int16_t>(std::lround(q[i] * 32767.0f));
    return out;
}
// One full turn over 8192 entries, scaled to 32767: entry 2048 is 32767, entry 4096 is 0 and entry
// 6144 is -32767.
std::int16_t sine_entry(std::uint32_t i) {
    return static_cast<std::int16_t>(
        std::lround(std::sin(static_cast<double>(i) * 6.283185307179586 / 8192.0) * 32767.0));
}

// The key pair of channel c: rotations, scale rotations, scales and offsets differ per channel.
struct KeyPair {
    // Indices into the rotation and vector tables; element 0 belongs to the earlier key and
    // element 1 to the later one.
    std::uint32_t rotation[2], scale_rotation[2], scale[2], position[2];
};
// The two indices of each pair always differ, so interpolation has real work to do. Channel 29
// gets rotations 29 and 32, scale rotations 36 and 38, scales 29 and 34, positions 40 and 42; with
// 30 channels the modulo never wraps.
KeyPair keys_of(std::uint32_t c) {
    return {{c % rotation_count, (c + 3) % rotation_count},
            {(c + 7) % rotation_count, (c + 9) % rotation_count},
            {c % vector_count, (c + 5) % vector_count},
            {(c + 11) % vector_count, (c + 13) % vector_count}};
}
constexpr std::uint16_t slerp_angle = 491; // about 0.12 rad in table units (8192 per turn)

// Builds in RDRAM the tables a clip evaluation reads, then runs the game routines on them.
// HostPose repeats the same data and arithmetic, so a change to the inputs here must be made there
// too or the ratio compares different work.
struct Pose : Machine {
    SlotSwap working_copy{0x8003BFE4u, nothing};
    SlotSwap variant{0x8003BC8Cu, returns_three};
    SlotSwap lookup{0x8003B078u, lookup_header};
    SlotSwap reset{0x80085598u, reset_record};

    Pose() {
        auto& r = rdram;
        for (std::uint32_t i = 0; i < 8192; ++i)
            quarn::store_u16(r, sine_table + 2 * i, static_cast<std::uint16_t>(sine_entry(i)));
        // These words hold the addresses of the tables filled below, so moving a table means
        // changing only its constant.
        quarn::store_u32(r, 0x800F6068u, s1);
        quarn::store_u32(r, 0x800E3DFCu, s2);
        quarn::store_u32(r, 0x800EF6A8u, s6);
        quarn::store_u32(r, 0x800F46E0u, s8);
        quarn::store_u32(r, 0x800F4B98u, s9);
        quarn::store_u32(r, 0x800E3E00u, variants);
        for (std::uint32_t v = 0; v < vector_count; ++v)
            for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(r, s1 + 12 * v + 4 * i, vector_component(v, i));
        for (std::uint32_t k = 0; k < rotation_count; ++k) {
            const auto q = packed_rotation(k);
            for (std::uint32_t i = 0; i < 4; ++i)
                quarn::store_u16(r, s2 + 8 * k + 2 * i, static_cast<std::uint16_t>(q[i]));
        }
        quarn::store_u16(r, clip_data + 0x18, 4);
        quarn::store_u16(r, variants + 8, 3);
        quarn::store_u16(r, header + 0x0C, channel_count);
        quarn::store_u16(r, header + 0x0E, 8);
        quarn::store_u16(r, header + 0x16, 0);
        quarn::store_u16(r, header + 0x2E, 0);
        // Channel c's track points at four consecutive entries of s8, and these four all hold 2c,
        // the number of its first key in s9. For c = 3 the track holds 12, entries 12 to 15 hold
        // 6, and its keys are numbers 6 and 7.
        for (std::uint32_t c = 0; c < channel_count; ++c) {
            const std::uint32_t track = s6 + 16 * c;
            quarn::store_u16(r, track + 2, static_cast<std::uint16_t>(c));
            // The same vector index, c + 17, is the one HostPose::evaluate uses as tv in its
            // translation correction.
            quarn::store_u16(r, track + 4, static_cast<std::uint16_t>((c + 17) % vector_count));
            quarn::store_u16(r, track + 8, static_cast<std::uint16_t>(4 * c));
            for (std::uint32_t o = 0; o < 4; ++o)
                quarn::store_u16(r, s8 + 2 * (4 * c + o), static_cast<std::uint16_t>(2 * c));
            const KeyPair kp = keys_of(c);
            for (std::uint32_t j = 0; j < 2; ++j) {
                const std::uint32_t key = s9 + 36 * (2 * c + j);
                for (std::uint32_t i = 0; i < 3; ++i)
                    quarn::store_f32(r, key + 4 * i, vector_component(kp.position[j], i));
                quarn::store_f32(r, key + 0x0C, 1.0f);
                // The two keys are stamped 0 and 4. The pose is taken at 1, a quarter of the way
                // between them, which matches the 0.25 given to the host version.
                quarn::store_u16(r, key + 0x10, static_cast<std::uint16_t>(4 * j));
                quarn::store_u16(r, key + 0x12, 0);
                quarn::store_u16(r, key + 0x14, static_cast<std::uint16_t>(kp.rotation[j]));
                quarn::store_u16(r, key + 0x16, static_cast<std::uint16_t>(kp.scale_rotation[j]));
                quarn::store_u16(r, key + 0x18, static_cast<std::uint16_t>(kp.scale[j]));
                quarn::store_u16(r, key + 0x1C, slerp_angle);
                quarn::store_u16(r, key + 0x1E, slerp_angle);
            }
            // The chain from channel to result: the 20-byte channel entry names a node, and the
            // node names its local record at +0x20. The posed channel c is therefore read back at
            // locals + 0x60·c.
            const std::uint32_t node = nodes + 0x40 * c, local = locals + 0x60 * c;
            quarn::store_u32(r, channels + 20 * c, node);
            quarn::store_u32(r, node + 0x20, local);
        }
    }
    // set_stack has to come first, as the routine takes two arguments beyond the four registers
    // and sp must be back at its start for each call.
    void evaluate() {
        set_stack({channels, 1});
        game_bench::call(rdram, ctx, func_8003C2C0, 0x1234, state, clip_data, 1);
    }
    static std::uint32_t global_of(std::uint32_t i) { return globals + 0x60 * i; }
    // Needs the locals left by evaluate. Going up by index matters, because a node's parent has a
    // smaller index and must already be composed: node 59 hangs from 29, then 14, 6, 2 and 0.
    void rebuild() {
        for (std::uint32_t i = 0; i < subtree_nodes; ++i) {
            const std::uint32_t local = locals + 0x60 * (i % channel_count);
            // The root has no global above it, so channel 0's local serves as its parent as well
            // as its own local; HostPose::rebuild does the same.
            const std::uint32_t parent = i == 0 ? locals : global_of(parent_of(i));
            game_bench::call(rdram, ctx, func_80086144, global_of(i), parent, local, 0);
        }
    }
};

// The same arithmetic over host arrays.
struct Quat {
    float c[4];
};
// Row-major, element (i, j) at 3·i + j. Vectors are rows multiplied from the left, so in a product
// the transform applied first is the left factor.
struct Mat {
    float m[9];
};
struct Record {
    // 1 after a reset and 3 once posed; compose passes the larger of parent and local down the
    // tree.
    std::uint32_t kind;
    float translation[3];
    Mat rotation, matrix;
};
// The host side of the comparison. Its tables come from the same generator functions as those of
// Pose, so only the way memory is reached and the calls are made should differ.
struct HostPose {
    std::array<std::int16_t, 8192> sine{};
    std::array<std::array<std::int16_t, 4>, rotation_count> rotations{};
    std::array<std::array<float, 3>, vector_count> vectors{};
    std::array<Record, channel_count> records{};
    std::array<Record, subtree_nodes> global{};

    HostPose() {
        for (std::uint32_t i = 0; i < 8192; ++i) sine[i] = sine_entry(i);
        for (std::uint32_t k = 0; k < rotation_count; ++k) rotations[k] = packed_rotation(k);
        for (std::uint32_t v = 0; v < vector_count; ++v)
            for (std::uint32_t i = 0; i < 3; ++i) vectors[v][i] = vector_component(v, i);
    }
    Quat unpack(std::uint32_t r) const {
        Quat q{};
        for (int i = 0; i < 4; ++i) q.c[i] = static_cast<float>(rotations[r][i]) * (1.0f / 32767.0f);
        return q;
    }
    // The mask wraps an index into 0 to 8191, so -1 reads entry 8191. The value keeps its 32767
    // scale, which cancels in slerp because only ratios of entries are used.
    float table(std::int32_t i) const { return static_cast<float>(sine[static_cast<std::uint32_t>(i) & 0x1FFF]); }
    // Weights are sin((1 - t)·angle) and sin(t·angle) over sin(angle), with the table indices
    // truncated: angle 491 and t = 0.25 read entries 368 and 122. An angle whose table entry is 0
    // would divide by zero; both callers pass slerp_angle.
    Quat slerp(const Quat& a, const Quat& b, float t, std::int32_t angle) const {
        const float n = table(angle);
        const float u = table(static_cast<std::int32_t>((1.0f - t) * static_cast<float>(angle))) / n;
        const float w = table(static_cast<std::int32_t>(t * static_cast<float>(angle))) / n;
        Quat q{};
        for (int i = 0; i < 4; ++i) q.c[i] = u * a.c[i] + w * b.c[i];
        return q;
    }
    // Assumes a quaternion of unit length, as there is no normalising here. (0, 0, 0, 1) gives the
    // identity.
    static Mat matrix(const Quat& q) {
        const float x = q.c[0], y = q.c[1], z = q.c[2], w = q.c[3];
        const float X = x + x, Y = y + y, Z = z + z;
        const float wx = X * w, wy = Y * w, wz = Z * w, xx = X * x, xy = Y * x, xz = Z * x, yy = Y * y, yz = Z * y,
                    zz = Z * z;
        return {{1.0f - (zz + yy), xy - wz, xz + wy, xy + wz, 1.0f - (zz + xx), yz - wx, xz - wy, yz + wx,
                 1.0f - (yy + xx)}};
    }
    // Row of a by column of b, built in a separate result, so the caller may assign it over either
    // operand.
    static Mat product(const Mat& a, const Mat& b) {
        Mat out{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out.m[3 * i + j] = a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j] + a.m[3 * i + 2] * b.m[6 + j];
        return out;
    }
    // Computes r · diag(v) · transpose(r), a scale by v along the axes held in r's columns. The
    // result is symmetric, and equal scales give a plain uniform scale whatever r is.
    static Mat scaled_frame(const Mat& r, const float v[3]) {
        Mat out{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out.m[3 * i + j] = r.m[3 * i] * v[0] * r.m[3 * j] + r.m[3 * i + 1] * v[1] * r.m[3 * j + 1] +
                                   r.m[3 * i + 2] * v[2] * r.m[3 * j + 2];
        return out;
    }

    // Poses the channels at fraction t between their keys. Each takes two slerps, one for the
    // rotation and one for the frame its scale acts in.
    void evaluate(float t) {
        for (std::uint32_t c = 0; c < channel_count; ++c) {
            const KeyPair kp = keys_of(c);
            Record& x = records[c];
            // Repeats the work of the record reset, so that its cost is present on the host side
            // too, although the fields are overwritten below.
            x = Record{1, {}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
            const Mat r = matrix(slerp(unpack(kp.rotation[0]), unpack(kp.rotation[1]), t, slerp_angle));
            float s[3];
            for (int i = 0; i < 3; ++i)
                s[i] = t * (vectors[kp.scale[1]][i] - vectors[kp.scale[0]][i]) + vectors[kp.scale[0]][i];
            const Mat sr = matrix(slerp(unpack(kp.scale_rotation[0]), unpack(kp.scale_rotation[1]), t, slerp_angle));
            // With row vectors the left factor acts first, so the scale is applied before the
            // rotation. Swapping the operands would change the result for a non-uniform scale.
            const Mat m = product(scaled_frame(sr, s), r);
            const auto& tv = vectors[(c + 17) % vector_count];
            for (int i = 0; i < 3; ++i) {
                // tv carried through the new matrix. Subtracting it from the interpolated position
                // makes the point tv land exactly there. For channel 0, x runs from 1.22 to 1.26,
                // so the target at t = 0.25 is 1.23.
                const float corrected = tv[0] * m.m[i] + tv[1] * m.m[3 + i] + tv[2] * m.m[6 + i];
                const float p0 = vectors[kp.position[0]][i], p1 = vectors[kp.position[1]][i];
                x.translation[i] = t * (p1 - p0) + p0 - corrected;
            }
            x.rotation = r;
            x.matrix = m;
            x.kind = 3;
        }
    }
    // Places local b under parent a. d must be a different record from both, because its
    // translation is written while theirs are still being read; rebuild ensures this by writing
    // only index i, which is above its parent's.
    static void compose(Record& d, const Record& a, const Record& b) {
        for (int i = 0; i < 3; ++i)
            d.translation[i] = b.translation[0] * a.matrix.m[i] + b.translation[1] * a.matrix.m[3 + i] +
                               b.translation[2] * a.matrix.m[6 + i] + a.translation[i];
        d.rotation = product(b.rotation, a.rotation);
        d.matrix = product(b.matrix, a.matrix);
        d.kind = std::max(a.kind, b.kind);
    }
    void rebuild() {
        for (std::uint32_t i = 0; i < subtree_nodes; ++i)
            compose(global[i], i == 0 ? records[0] : global[parent_of(i)], records[i % channel_count]);
    }
};

// Measures the game routines over RDRAM, then the host version for as many poses, and reports both
// with their ratio. The work is tried once first, so that a broken set-up ends in an error instead
// of a fast but meaningless figure.
void BM_PoseThroughRdram(benchmark::State& st) {
    Pose pose;
    HostPose host;
    pose.evaluate();
    // The float at +4, just after the kind word, is the first translation component. The reset
    // leaves it 0, so a non-zero value shows that the channel was really written.
    for (std::uint32_t c = 0; c < channel_count; ++c)
        if (quarn::load_f32(pose.rdram, locals + 0x60 * c + 4) == 0.0f) {
            st.SkipWithError("every channel should be posed");
            return;
        }
    pose.rebuild();
    // The last node depends on the whole chain above it, and a first word above 1 can only have
    // come down from posed records, since a reset leaves 1.
    if (quarn::load_u32(pose.rdram, Pose::global_of(subtree_nodes - 1)) <= 1) {
        st.SkipWithError("the subtree should be rebuilt");
        return;
    }
    // Timed by hand because the library times only its own loop, while the ratio needs both
    // durations from one run.
    const auto game_begin = std::chrono::steady_clock::now();
    for (auto _ : st) {
        pose.evaluate();
        pose.rebuild();
        benchmark::ClobberMemory();
    }
    const double game_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - game_begin).count();
    // The host version right after, in the same run, for the same number of poses.
    const auto host_begin = std::chrono::steady_clock::now();
    // Runs after the library's loop has ended, so it adds nothing to the time reported for the
    // benchmark, and the iteration count is final by then.
    for (std::int64_t i = 0; i < st.iterations(); ++i) {
        host.evaluate(0.25f);
        host.rebuild();
        benchmark::DoNotOptimize(host.global.data());
        benchmark::ClobberMemory();
    }
    const double host_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - host_begin).count();
    const double n = static_cast<double>(st.iterations());
    // Seconds to microseconds per pose: 0.5 s over 10000 poses gives 50.
    st.counters["us_per_pose"] = 1e6 * game_seconds / n;
    st.counters["host_us_per_pose"] = 1e6 * host_seconds / n;
    st.counters["rdram_over_host"] = host_seconds > 0 ? game_seconds / host_seconds : 0.0;
    st.SetLabel(QUARN_BUILD_TYPE);
    // Counts channels, not poses, so the reported rate is in channels per second.
    st.SetItemsProcessed(st.iterations() * channel_count);
}
BENCHMARK(BM_PoseThroughRdram)->Unit(benchmark::kMicrosecond);

// The same pose with every routine the channel evaluation and the composition would skip
// replaced by a forwarder to its own body, as a mod's replacement stands in its slot: the routines
// run their ordinary path through the slots, the figure the direct paths are measured against.
template <GameFunction F>
void forward(std::uint8_t* rdram, CpuContext* ctx) {
    // Calls the body directly. Going through the slot would find this forwarder again and never
    // return.
    F(rdram, ctx);
}
// Each routine gets its own instance of forward, hence a distinct function pointer that differs
// from the routine's usual one.
struct ForwardedCallees {
    SlotSwap slots[15] = {
        {0x800032A0u, forward<func_800032A0_body>}, {0x80042644u, forward<func_80042644_body>},
        {0x80042E14u, forward<func_80042E14_body>}, {0x80042FB8u, forward<func_80042FB8_body>},
        {0x80087334u, forward<func_80087334_body>}, {0x80042F64u, forward<func_80042F64_body>},
        {0x80087BF8u, forward<func_80087BF8_body>}, {0x80087C78u, forward<func_80087C78_body>},
        {0x80042A2Cu, forward<func_80042A2C_body>}, {0x80042C5Cu, forward<func_80042C5C_body>},
        {0x800429B0u, forward<func_800429B0_body>}, {0x80042AA8u, forward<func_80042AA8_body>},
        {0x80087CC4u, forward<func_80087CC4_body>}, {0x8004291Cu, forward<func_8004291C_body>},
        {0x80087D18u, forward<func_80087D18_body>},
    };
};
// The forwarders are put in place before the other benchmark builds its Pose and outlive it, so
// they cover the trial pose as well as the timed loop. The ratio reported here is that of the slot
// path to the host.
void BM_PoseThroughSlots(benchmark::State& st) {
    ForwardedCallees forwarded;
    BM_PoseThroughRdram(st);
}
BENCHMARK(BM_PoseThroughSlots)->Unit(benchmark::kMicrosecond);

// The host work under the library's own timing, as a check on the host_us_per_pose figure, which
// is timed by hand.
void BM_PoseOverHostArrays(benchmark::State& st) {
    HostPose host;
    for (auto _ : st) {
        host.evaluate(0.25f);
        host.rebuild();
        benchmark::DoNotOptimize(host.global.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * channel_count);
}
BENCHMARK(BM_PoseOverHostArrays)->Unit(benchmark::kMicrosecond);

// ---- contacts ----

constexpr std::uint32_t object_count = 50, area_count = 9;
constexpr std::uint32_t objects = 0x80200000u, draw_objects = 0x80380000u, areas = 0x80390000u,
                        neighbour_lists = 0x803A0000u, object_lists = 0x803B0000u, result = 0x803C0000u;
constexpr std::uint32_t start = 0x803D0000u, end = 0x803D0100u;

// Raised by the fake on each call; a benchmark that reads it has to clear it first.
std::uint64_t g_pairs = 0;
// The pair test's fixed cost: a short chain of dependent float work, no contact appended.
float g_sink = 0.0f;
// Each of the 32 steps needs the one before, so they cannot run side by side and the cost stays
// steady. The values stay tame, drifting towards 500, where 0.999·v + 0.5 equals v. Nothing is
// written to RDRAM, so the contact result does not grow from actor to actor.
void pair_test_fake(std::uint8_t*, CpuContext* ctx) {
    float v = static_cast<float>(quarn::gpr_u32(ctx, reg::a3) & 0xFF);
    for (int i = 0; i < 32; ++i) v = v * 0.999f + 0.5f;
    benchmark::DoNotOptimize(v);
    g_sink = v;
    ++g_pairs;
}

std::uint32_t node_of(std::uint32_t i) { return objects + 0x800 * i; }

// A world of 50 actors in 9 mutually neighbouring areas. The routines around the collection are
// faked with constant answers, which leaves the walk over areas and object lists as the work
// measured.
struct Contacts : Machine {
    SlotSwap pair{0x800C46F8u, pair_test_fake};
    SlotSwap state_word{0x800321C0u, returns_one};
    SlotSwap own_geometry{0x8002F148u, returns_zero};
    SlotSwap other_geometry{0x8002F16Cu, returns_zero};
    SlotSwap points{0x8008B9DCu, returns_three};
    SlotSwap bound_test{0x800C4190u, returns_zero};
    SlotSwap scene_flag{0x800A74ACu, returns_one}; // no scene subtrees here
    SlotSwap motion{0x8002D62Cu, returns_zero};
    SlotSwap pooled{0x8003FB74u, returns_zero};

    Contacts() {
        auto& r = rdram;
        quarn::store_u8(r, 0x800C6F00u, 5);
        quarn::store_u32(r, 0x800C8990u, result);
        quarn::store_u32(r, 0x800CA510u, 75); // the contact limit outside a probe: the whole buffer
        // Each area lists the draw objects of the other eight but not its own. n advances only on
        // a store, so the list has no gap: area 4 holds 0 to 3 and then 5 to 8, matching the count
        // of area_count - 1.
        for (std::uint32_t a = 0; a < area_count; ++a) {
            const std::uint32_t draw_object = draw_objects + 0x40 * a, area = areas + 0x40 * a;
            const std::uint32_t neighbours = neighbour_lists + 0x40 * a;
            quarn::store_u32(r, draw_object + 4, area);
            quarn::store_u32(r, area + 0x28, neighbours);
            quarn::store_u32(r, area + 0x2C, area_count - 1);
            for (std::uint32_t k = 0, n = 0; k < area_count; ++k)
                if (k != a) quarn::store_u32(r, neighbours + 4 * n++, draw_objects + 0x40 * k);
        }
        // Address of the last element of each area's list; 0 means the list is still empty and the
        // next element becomes its head.
        std::array<std::uint32_t, area_count> last{};
        for (std::uint32_t i = 0; i < object_count; ++i) {
            const std::uint32_t node = node_of(i), data = node + 0x100, behaviour = node + 0x200, base = node + 0x300,
                                st = node + 0x400, draw_record = node + 0x500;
            // Actors are dealt out in turn, so areas 0 to 4 get six and areas 5 to 8 get five, 50
            // in all.
            const std::uint32_t a = i % area_count;
            quarn::store_u32(r, node, 2);
            quarn::store_u32(r, node + 4, data);
            quarn::store_u32(r, node + 0x24, node + 0x600);
            quarn::store_u32(r, data, behaviour);
            quarn::store_u32(r, data + 0x04, base);
            quarn::store_u32(r, data + 0x14, st);
            quarn::store_u32(r, data + 0x20, draw_record);
            // Links the actor to its area through its draw record, while the list below links the
            // area to the actor. The two must agree on a.
            quarn::store_u32(r, draw_record, draw_objects + 0x40 * a);
            quarn::store_u8(r, base + 0x25, 0x04);
            // Append to its area's object list.
            const std::uint32_t element = object_lists + 8 * i;
            // An element is two words, the node and the address of the next element. Area 0 chains
            // actors 0, 9, 18, 27, 36 and 45.
            quarn::store_u32(r, element, node);
            if (last[a] == 0)
                quarn::store_u32(r, areas + 0x40 * a, element);
            else
                quarn::store_u32(r, last[a] + 4, element);
            last[a] = element;
        }
    }
    // One iteration's work. The four arguments fit in registers, so only sp is reset and no stack
    // words are written.
    void collect_all() {
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        for (std::uint32_t i = 0; i < object_count; ++i)
            game_bench::call(rdram, ctx, func_800C3580, result, node_of(i), start, end);
    }
};

void BM_ContactCollection(benchmark::State& st) {
    Contacts contacts;
    g_pairs = 0;
    contacts.collect_all();
    // Ordered pairs are counted, A against B and B against A, so 50 actors give 50 · 49 = 2450
    // tests. Fewer would mean an area or list was missed, more that an actor met itself or was
    // visited twice.
    if (g_pairs != object_count * (object_count - 1)) {
        st.SkipWithError("every actor should test every other once");
        return;
    }
    // Drops the pairs of the trial run, so the rate covers only the timed loop.
    g_pairs = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : st) contacts.collect_all();
    const double ms = 1e3 * std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    st.counters["pairs_per_ms"] = ms > 0 ? static_cast<double>(g_pairs) / ms : 0.0;
    st.counters["pairs"] = static_cast<double>(g_pairs) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_ContactCollection)->Unit(benchmark::kMicrosecond);

// The pair-test fake alone, called as the collection calls it: its share of the figure above.
void BM_PairTestFake(benchmark::State& st) {
    // A bare machine is enough, as the fake is called directly and not through a slot. The low
    // byte of the last argument is 0, so the chain starts from 0.
    Machine m;
    for (auto _ : st) game_bench::call(m.rdram, m.ctx, pair_test_fake, 0, start, end, 0x80260000u);
}
BENCHMARK(BM_PairTestFake);

// ---- clip switch ----

constexpr std::uint32_t switch_node = 0x80200000u, switch_data = 0x80200100u, switch_state = 0x80200200u;
constexpr std::uint32_t clips = 0x80300000u, active_effects = 0x80380000u;
// active_count has to divide effect_count, since arm_effects uses their quotient as its step.
constexpr std::uint32_t effect_count = 256, active_count = 64;

// Counts every stop request, including those for effects that were not active.
std::uint64_t g_stops = 0;
// Stops effect a1 of the actor: an active one (its byte set) is cleared.
void effect_stop(std::uint8_t* rdram, CpuContext* ctx) {
    // The mask keeps the index within 0 to 255, the bytes set aside for the effect flags.
    const std::uint32_t at = active_effects + (quarn::gpr_u32(ctx, reg::a1) & 0xFF);
    if (quarn::load_u8(rdram, at) != 0) quarn::store_u8(rdram, at, 0);
    ++g_stops;
}

// The parts of a clip sit at +0x40, +0x80, +0xC0 and +0xE0 inside its 0x100 bytes, so clips do not
// overlap.
std::uint32_t clip_at(std::uint32_t i) { return clips + 0x100 * i; }

// One actor with three clips: clip 0 is the one it starts on, clips 1 and 2 are those the
// benchmark switches between.
struct ClipSwitch : Machine {
    SlotSwap stop{0x800BA674u, effect_stop};
    SlotSwap pose_update{0x80037F28u, nothing};
    SlotSwap transition{0x8002B45Cu, returns_zero}; // no transition names the request
    SlotSwap ignored{0x8002B4D4u, returns_zero};    // nor is it ignored

    ClipSwitch() {
        auto& r = rdram;
        quarn::store_u8(r, 0x800C6F00u, 5);
        quarn::store_u32(r, switch_node, 2);
        quarn::store_u32(r, switch_node + 4, switch_data);
        quarn::store_u32(r, switch_data, switch_state);
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t a = clip_at(i), d = a + 0x40;
            quarn::store_u32(r, a, d);
            quarn::store_u16(r, d, 20);
            quarn::store_u16(r, d + 0x18, 0xFFFF);
            quarn::store_u32(r, d + 0x14, a + 0x80); // effect channels
            quarn::store_u32(r, a + 0x04, a + 0xC0);
            quarn::store_u32(r, a + 0x0C, a + 0xE0);
            quarn::store_u8(r, a + 0x1D, 20);
        }
        // These state words all name clip 0, so the trial switch to clip 1 is a real change of
        // clip.
        quarn::store_u32(r, switch_state + 0x04, clip_at(0));
        quarn::store_u32(r, switch_state + 0x08, clip_at(0));
        quarn::store_u32(r, switch_state + 0x88, clip_at(0));
        quarn::store_u32(r, switch_state + 0x9C, 0x80390000u);
        quarn::store_u32(r, switch_state + 0xB4, 1000);
        quarn::store_u8(r, switch_state + 0xCE, 20);
        quarn::store_u32(r, 0x800E5DB4u, 2000);
    }
    // Marks effects 0, 4, 8 up to 252, which is 64 of the 256. A switch clears them again, so this
    // has to run before each one.
    void arm_effects() {
        for (std::uint32_t e = 0; e < effect_count; e += effect_count / active_count)
            quarn::store_u8(rdram, active_effects + e, 1);
    }
    std::uint32_t switch_to(std::uint32_t clip) {
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        return game_bench::call(rdram, ctx, func_80039480, switch_node, clip, 0, 0);
    }
};

void BM_ClipSwitchWith64ActiveEffects(benchmark::State& st) {
    ClipSwitch sw;
    sw.arm_effects();
    g_stops = 0;
    // The order of the two conditions matters: the switch must run before g_stops is read, and ||
    // guarantees that.
    if (sw.switch_to(clip_at(1)) != 1 || g_stops != effect_count) {
        st.SkipWithError("the switch should be made and stop every effect number");
        return;
    }
    std::uint32_t next = 2;
    for (auto _ : st) {
        // Re-arming is inside the timed loop, so its 64 byte stores are part of the reported time.
        sw.arm_effects();
        benchmark::DoNotOptimize(sw.switch_to(clip_at(next)));
        // Flips between 2 and 1 (2 ^ 3 = 1, 1 ^ 3 = 2). The trial left the actor on clip 1, so
        // starting at 2 means no request names the clip already playing.
        next ^= 3;
    }
    // g_stops still includes the 256 stops of the trial switch, hence the + 1: 10 iterations give
    // 2816 / 11 = 256.
    st.counters["effect_stops"] = static_cast<double>(g_stops) / static_cast<double>(st.iterations() + 1);
}
BENCHMARK(BM_ClipSwitchWith64ActiveEffects);

} // namespace
