/*
 * Lays out two actors as linked records in RDRAM and installs fakes for the functions around the
 * code under test. Phase fakes add their name to the log, while the angle, rotation, sort and
 * scene fakes compute real answers from the argument registers and leave them in registers or
 * memory. The anchors, the probe radius and the blocked spheres are members read when a fake runs,
 * so a test can change them after construction.
 */
#include "motion_test.h"

#include "quarn/overlays.h"

namespace motion_test {

namespace {

// Reads argument n from a0 upwards, so n runs from 0 to 3; arguments passed on the stack are out
// of its reach.
std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }
V load(const std::uint8_t* r, std::uint32_t at) {
    return {quarn::load_f32(r, at), quarn::load_f32(r, at + 4), quarn::load_f32(r, at + 8)};
}
void store(std::uint8_t* r, std::uint32_t at, V v) {
    quarn::store_f32(r, at, v.x);
    quarn::store_f32(r, at + 4, v.y);
    quarn::store_f32(r, at + 8, v.z);
}
float dot(V p, V q) { return p.x * q.x + p.y * q.y + p.z * q.z; }
V sub(V p, V q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }

// Distance of point c from the segment p + t d, t in [0, 1].
float segment_distance(V p, V d, V c) {
    const float dd = dot(d, d);
    // A zero d would divide by zero, so t stays 0 and the distance is taken to p. With p at the
    // origin, d = (10, 0, 0) and c = (12, 3, 0), t = 1.2 is cut to 1 and the distance is sqrt(4 +
    // 9) = 3.6.
    float t = dd > 0 ? dot(sub(c, p), d) / dd : 0.0f;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const V q{p.x + t * d.x, p.y + t * d.y, p.z + t * d.z};
    const V e = sub(c, q);
    return std::sqrt(dot(e, e));
}

} // namespace

harness::FakeFunction& MotionTest::fake(std::uint32_t address, harness::FakeFunction::Behaviour b) {
    // Noted before b is moved from, after which its emptiness says nothing.
    const bool answers = !b;
    // The vector holds pointers, so references already handed out, such as scene_query, survive
    // its growth.
    fakes.push_back(std::make_unique<harness::FakeFunction>(address, std::move(b)));
    // A fake without a behaviour answers 0 unless the test sets its answer.
    if (answers) fakes.back()->returns(0);
    return *fakes.back();
}

// Places the records at fixed offsets, the last block starting at area + 0xD80, so two areas must
// not lie closer than that block's end. The links then let code walk from the node to data,
// holder, dynamics and extension.
Actor MotionTest::build(std::uint32_t node, std::uint32_t area) {
    Actor r{};
    r.node = node;
    r.data = area;
    r.local = area + 0x100;
    r.global = area + 0x180;
    r.behaviour = area + 0x200;
    r.base = area + 0x240;
    r.holder = area + 0x280;
    r.companion = area + 0x2A0;
    r.state = area + 0x2C0;
    r.draw = area + 0x310;
    r.draw_node = area + 0x320;
    r.draw_record = area + 0x340;
    r.dynamics = area + 0x400;
    r.extension = area + 0x800;
    r.motion = area + 0xA00;
    for (std::uint32_t i = 0; i < 4; ++i) r.block[i] = area + 0xC00 + 0x80 * i;
    set32(node + 0x04, r.data);
    set32(node + 0x20, r.local);
    set32(node + 0x24, r.global);
    set32(node + 0x10, 1); // has geometry
    // The ones at 0x10, 0x20 and 0x30 are the diagonal of nine packed floats starting at 0x10. The
    // other elements are not written here, so an identity matrix depends on them being zero
    // already.
    for (std::uint32_t t : {r.local, r.global}) {
        set32(t, 3);
        setf(t + 0x10, 1.0f);
        setf(t + 0x20, 1.0f);
        setf(t + 0x30, 1.0f);
    }
    set32(r.data + 0x00, r.behaviour);
    set32(r.data + 0x04, r.base);
    set32(r.data + 0x08, r.holder);
    set32(r.data + 0x10, r.motion);
    set32(r.data + 0x14, r.state);
    set32(r.data + 0x20, r.draw);
    set32(r.base + 0x08, node);
    set32(r.holder, r.dynamics);
    set32(r.holder + 4, r.companion);
    set32(r.dynamics + 0x150, r.extension);
    set32(r.draw, r.draw_node);
    set32(r.draw_node + 4, r.draw_record);
    for (std::uint32_t i = 0; i < 4; ++i) set32(r.motion + 4 * i, r.block[i]);
    for (std::uint32_t i = 0; i < 4; ++i) set8(r.block[i] + 0x78, 0xFF);
    return r;
}

MotionTest::MotionTest() {
    player = build(script_test::actor, 0x80350000u);
    support = build(0x80320000u, 0x80360000u);
    setf(0x800E5E04u, 1.0f); // frame factor

    // The name is logged before the behaviour runs. It is kept as a bare pointer, so pass a string
    // literal. The wrapper counts as a behaviour, so fake() sets no answer of 0 for it.
    auto logging = [this](const char* name, std::function<void(std::uint8_t*, CpuContext*)> then = {}) {
        return [this, name, then](std::uint8_t* r, CpuContext* c) {
            log.emplace_back(name);
            if (then) then(r, c);
        };
    };
    // The support phase places the two anchor points the test chose.
    fake(0x800626D8u, logging("support", [this](std::uint8_t* r, CpuContext* c) {
             store(r, a(c, 0) + 0x44, anchor_1);
             store(r, a(c, 0) + 0x50, anchor_2);
         }));
    fake(0x80062808u, logging("speed"));
    fake(0x80062E44u, logging("integration"));
    fake(0x800632B4u, logging("heading"));
    fake(0x80064890u, logging("complete step"));
    fake(0x8007561Cu, logging("slope"));
    fake(0x80071BB8u, logging("correction"));
    // The finishing step puts the goal at the probe radius from anchor 2 in the block's direction.
    fake(0x800636E8u, logging("finishing", [this](std::uint8_t* r, CpuContext* c) {
             const std::uint32_t cx = a(c, 0), b = quarn::load_u32(r, cx + 0x0C);
             // With yaw and pitch 0 and radius 1 the goal is anchor 2 plus (1, 0, 0); a positive
             // pitch lifts it along z.
             const float yaw = quarn::load_f32(r, b + 0x28), pitch = quarn::load_f32(r, b + 0x30);
             const V a2 = load(r, cx + 0x50);
             store(r, cx + 0x2C,
                   {a2.x + probe_radius * std::cos(pitch) * std::cos(yaw),
                    a2.y + probe_radius * std::cos(pitch) * std::sin(yaw), a2.z + probe_radius * std::sin(pitch)});
         }));
    fake(0x800621A0u, [](std::uint8_t* r, CpuContext* c) { store(r, a(c, 1), {1, 0, 0}); });
    fake(0x8006ED00u, [](std::uint8_t* r, CpuContext* c) {
        const V b = load(r, a(c, 1));
        quarn::set_fpr_f32(c, 0, std::atan2(b.y, b.x));
    });
    fake(0x8006F088u, [](std::uint8_t* r, CpuContext* c) {
        // The horizontal length is never negative, so the pitch stays within a quarter turn either
        // way: (3, 4, 5) gives atan2(5, 5), an eighth of a turn.
        const V b = load(r, a(c, 1));
        quarn::set_fpr_f32(c, 0, std::atan2(b.z, std::sqrt(b.x * b.x + b.y * b.y)));
    });
    // Argument and result are doubles; a value outside -1 to 1 gives NaN.
    fake(0x80015958u, [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); });
    // Rotation of a vector about a unit axis (angle record: angle, axis).
    fake(0x80072DE0u, [](std::uint8_t* r, CpuContext* c) {
        // Rodrigues' formula, which needs k to have length 1. A quarter turn about z takes (1, 0,
        // 0) to (0, 1, 0). The vector is loaded before the store, so input and output may be the
        // same address.
        const float angle = quarn::load_f32(r, a(c, 0));
        const V k = load(r, a(c, 0) + 4), v = load(r, a(c, 1));
        const float cs = std::cos(angle), sn = std::sin(angle), kv = dot(k, v);
        const V kxv{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
        store(r, a(c, 2),
              {v.x * cs + kxv.x * sn + k.x * kv * (1 - cs), v.y * cs + kxv.y * sn + k.y * kv * (1 - cs),
               v.z * cs + kxv.z * sn + k.z * kv * (1 - cs)});
    });
    // A stable insertion sort through the comparison the caller names.
    fake(0x80016470u, [](std::uint8_t* r, CpuContext* c) {
        // Copied to locals first, because the calls to the comparison below reuse a0 and a1.
        const std::uint32_t base = a(c, 0), n = a(c, 1), size = a(c, 2), compare = a(c, 3);
        const GameFunction cmp = get_function(compare);
        for (std::uint32_t i = 1; i < n; ++i) {
            for (std::uint32_t j = i; j > 0; --j) {
                const std::uint32_t p = base + size * (j - 1), q = base + size * j;
                quarn::set_gpr_u32(c, reg::a0, p);
                quarn::set_gpr_u32(c, reg::a1, q);
                cmp(r, c);
                // Stopping on 0 as well keeps equal elements in their order. The cast matters: as
                // an unsigned number a negative answer would look large and cause a swap.
                if (static_cast<std::int32_t>(quarn::gpr_u32(c, reg::v0)) <= 0) break;
                // Swaps word by word, so the element size must be a multiple of 4.
                for (std::uint32_t k = 0; k < size; k += 4) {
                    const std::uint32_t t = quarn::load_u32(r, p + k);
                    quarn::store_u32(r, p + k, quarn::load_u32(r, q + k));
                    quarn::store_u32(r, q + k, t);
                }
            }
        }
    });
    // The scene query: a hit when the segment passes through a blocked sphere.
    scene_query = &fake(0x800A9BDCu, [this](std::uint8_t* r, CpuContext* c) {
        const V p = load(r, a(c, 0)), d = load(r, a(c, 1));
        std::uint32_t hit = 0;
        // The second argument is an offset from the start, not an end point. Touching is no hit:
        // from the origin along (10, 0, 0), a sphere at (5, 2, 0) blocks with radius 2.1 but not
        // with 2.
        for (const Sphere& s : blocked) hit |= segment_distance(p, d, s.centre) < s.radius ? 1 : 0;
        quarn::set_gpr_u32(c, reg::v0, hit);
    });
}

} // namespace motion_test
