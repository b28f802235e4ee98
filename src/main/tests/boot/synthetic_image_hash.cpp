#include "synthetic_cartridge.h"

#include "quarn/game_registry.h"

namespace t2_test {

std::uint64_t synthetic_image_hash() {
    static const std::uint64_t hash = quarn::image_hash(synthetic_image());
    return hash;
}

} // namespace t2_test
