/*
 * Builds a chain of zones with bounding boxes in emulated memory and checks which one the game's
 * search returns for a point. Among the boxes that hold the point, the one with the nearest centre
 * wins, the earlier zone wins a tie, and 0 means none. Zones must be made before a search can find
 * them.
 */
#include "game_functions.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Box = std::array<float, 6>; // minimum x, y, z, maximum x, y, z

// A zone root whose children are zones, each with its box in its sector record.
class ZoneSearch : public harness::RdramTest {
protected:
    static constexpr std::uint32_t root = 0x80200000u, point = 0x80280000u;
    std::vector<std::uint32_t> zones;
    void make_zones(const std::vector<Box>& boxes) {
        std::uint32_t previous = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const std::uint32_t zone = 0x80201000u + 0x100u * static_cast<std::uint32_t>(i);
            const std::uint32_t sector = 0x80240000u + 0x100u * static_cast<std::uint32_t>(i);
            quarn::store_u32(rdram, zone + 4, sector);
            for (std::uint32_t k = 0; k < 6; ++k) quarn::store_f32(rdram, sector + 0x48 + 4 * k, boxes[i][k]);
            // The first zone hangs from the root at +8 and later ones from their predecessor at
            // +0x14, so the search meets them in the order of the boxes.
            if (previous == 0)
                quarn::store_u32(rdram, root + 8, zone);
            else
                quarn::store_u32(rdram, previous + 0x14, zone);
            previous = zone;
            zones.push_back(zone);
        }
    }
    std::uint32_t find(std::array<float, 3> p) {
        for (std::uint32_t k = 0; k < 3; ++k) quarn::store_f32(rdram, point + 4 * k, p[k]);
        return call(func_800A65F8, {.a0 = root, .a1 = point}).v0_u32();
    }
};

TEST_F(ZoneSearch, NearestCentreAmongTheZonesHoldingThePoint) {
    make_zones({
        Box{-100, -100, -100, 100, 100, 100}, // large, centred at the origin
        Box{0, 0, 0, 10, 10, 10},             // small, centred at 5
        Box{20, 0, 0, 30, 10, 10},            // apart
    });
    struct Case {
        std::array<float, 3> p;
        int zone; // -1: none
    };
    // The point (4, 4, 4) lies in both of the first two boxes: its squared distance is 3 to the
    // small centre and 48 to the large one, so zone 1 wins. At (1, 1, 1) the distances swap and
    // zone 0 wins.
    for (const Case c : {Case{{4, 4, 4}, 1}, Case{{1, 1, 1}, 0}, Case{{25, 5, 5}, 2}, Case{{15, 5, 5}, 0},
                         Case{{0, 0, 0}, 0}, Case{{200, 0, 0}, -1}}) {
        EXPECT_EQ(find(c.p), c.zone < 0 ? 0u : zones[static_cast<std::size_t>(c.zone)])
            << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

TEST_F(ZoneSearch, EqualDistancesKeepTheFirstZoneAndNoZonesGiveNone) {
    // Searched before any zone is linked, so the root has no child.
    EXPECT_EQ(find({0, 0, 0}), 0u);
    make_zones({Box{0, 0, 0, 10, 10, 10}, Box{0, 0, 0, 10, 10, 10}});
    EXPECT_EQ(find({2, 2, 2}), zones[0]);
}

} // namespace
