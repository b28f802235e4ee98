#pragma once
// The fixture of the collision tests: collision models written into game memory, the engine's
// heaps for the octree builds, and stand-ins for the graphics code's model tables and the boot
// code's material reads.

#include "engine_fakes.h"
#include "geometry_test.h"
#include "quarniled/globals.h"

#include <array>
#include <cstdint>
#include <vector>

namespace collision_test {

using geometry_test::V;

inline constexpr std::uint32_t octree_word = 0x14;
inline constexpr std::uint32_t stamp_array_word = 0x800ECC1Cu;
inline constexpr std::uint32_t stamp_word = 0x800E53ACu;
inline constexpr std::uint32_t largest_total_word = 0x800E11C4u;
inline constexpr std::uint32_t depth_word = 0x800E5B28u;
using quarniled::globals::surface_mask;

// A collision model under construction: points, then element slots of triangles, spheres, boxes,
// cones or any other type. write() lays it out in game memory.
struct ModelSpec {
    struct Sphere {
        float radius;
        std::uint32_t material, centre;
    };
    struct Box {
        std::uint32_t min, max, material;
    };
    struct Cone {
        std::uint32_t apex, base;
        float radius;
        std::uint32_t material;
    };
    struct Slot {
        std::uint32_t type;
        std::uint32_t material = 0; // triangles
        std::vector<std::array<std::uint32_t, 3>> triangles;
        std::vector<Sphere> spheres;
        std::vector<Box> boxes;
        std::vector<Cone> cones;
    };
    std::vector<V> points;
    std::vector<Slot> slots;

    std::uint32_t point(V p) {
        points.push_back(p);
        return static_cast<std::uint32_t>(points.size() - 1);
    }
    // A triangle slot over new points; the face normal follows the corners' winding.
    std::uint32_t triangles(std::vector<std::array<V, 3>> corners, std::uint32_t material = 0) {
        Slot s{1, material};
        for (const auto& c : corners) s.triangles.push_back({point(c[0]), point(c[1]), point(c[2])});
        return add(std::move(s));
    }
    std::uint32_t spheres(std::vector<std::pair<V, float>> list, std::uint32_t material = 0) {
        Slot s{7};
        for (const auto& [c, r] : list) s.spheres.push_back({r, material, point(c)});
        return add(std::move(s));
    }
    std::uint32_t boxes(std::vector<std::pair<V, V>> list, std::uint32_t material = 0) {
        Slot s{8};
        for (const auto& [lo, hi] : list) s.boxes.push_back({point(lo), point(hi), material});
        return add(std::move(s));
    }
    std::uint32_t add(Slot s) {
        slots.push_back(std::move(s));
        return static_cast<std::uint32_t>(slots.size() - 1);
    }

    // Writes the model from `at` upward; returns the GeometricObject's address.
    std::uint32_t write(std::uint8_t* rdram, std::uint32_t at) const;
};

class CollisionTest : public engine_fakes::EngineTest {
protected:
    CollisionTest();

    // Builds the octree of `model`; v0.
    std::uint32_t build(std::uint32_t model, std::uint32_t leaf_limit, std::uint32_t minimum, std::uint32_t depth) {
        return call(func_8006E1C4, {.a0 = model, .a1 = leaf_limit, .a2 = minimum, .a3 = depth}).v0_u32();
    }
    // Allocates the level's stamp array after the builds.
    void allocate_stamps() { call(func_8006D54C); }
    std::uint32_t octree(std::uint32_t model) const { return quarn::load_u32(rdram, model + octree_word); }
    std::uint32_t put(V v);
    // A material whose surface record carries `flags`; none = a material without surface record.
    std::uint32_t material(std::uint32_t flags);
    std::uint32_t material_without_surface();

    static constexpr std::uint32_t model_area = 0x80200000u;
    static constexpr std::uint32_t scratch_area = 0x80600000u;

    harness::FakeFunction point_table{0x8008C03Cu};
    harness::FakeFunction point_values{0x8008C078u};
    harness::FakeFunction edge_tables{0x8008BAA4u};
    harness::FakeFunction edge_values{0x8008BCF4u};
    harness::FakeFunction surface_record;
    harness::FakeFunction surface_flags;

private:
    std::uint32_t next_ = scratch_area;
};

// OctreeNode fields.
inline constexpr std::uint32_t node_children = 0x18, node_items = 0x1C;

} // namespace collision_test
