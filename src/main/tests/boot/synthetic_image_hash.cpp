/*
 * Hashes the synthetic image once per process and stores it on disk where no file exists yet.
 */
#include "synthetic_cartridge.h"

#include "quarn/game_registry.h"

#include <filesystem>

namespace t2_test {

std::uint64_t synthetic_image_hash() {
    // Computed on the first call; later calls reuse it.
    static const std::uint64_t hash = quarn::image_hash(synthetic_image());
    return hash;
}

void store_synthetic_image(const std::filesystem::path& file) {
    std::error_code error;
    // An existing file stays as it is, whatever its bytes.
    if (std::filesystem::exists(file, error)) return;
    std::filesystem::create_directories(file.parent_path(), error);
    quarn::write_image_file(file, synthetic_image());
}

} // namespace t2_test
