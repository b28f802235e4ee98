#pragma once
// The layouts of script variables: the storage header a model holds, the 16-byte descriptors, the
// actor's variable holder, the value forms of lists and arrays, and the size rule by type.

#include "interpreter.h"

#include <cstdint>

namespace quarniled::script {

// ScriptValue type codes read and written by the variable accessors.
namespace value {
inline constexpr std::uint32_t integer = 6, float_type = 8, actor_type = 11, vector_type = 21;
} // namespace value

namespace variables {

// The ScriptMind words: +0x00 the model (its +0x08 the storage header), +0x0C the holder.
inline constexpr std::uint32_t mind_model = 0x00, mind_holder = 0x0C, model_header = 0x08;
// Variable storage header.
inline constexpr std::uint32_t initial = 0x00, descriptors = 0x04, block_size = 0x08, count = 0x0C;
// Variable descriptor.
inline constexpr std::uint32_t descriptor_size = 16;
inline constexpr std::uint32_t offset = 0x00, type = 0x04, restore_tag = 0x08, reset_level = 0x0C;
// Variable holder (12 bytes).
inline constexpr std::uint32_t holder_size = 12;
inline constexpr std::uint32_t header_word = 0x00, reference = 0x04, current = 0x08;
// Arrays: element type word, element count byte, elements from +0x08.
inline constexpr std::uint32_t array_count = 0x04, array_elements = 0x08;

inline constexpr std::uint32_t list_type = 10, vector_type = 11, array_kind = 41;

inline std::uint32_t header_of(const std::uint8_t* rdram, std::uint32_t mind) {
    return quarn::load_u32(rdram, quarn::load_u32(rdram, mind + mind_model) + model_header);
}

inline std::uint32_t element_stride(std::uint32_t element_type) { return element_type == vector_type ? 12 : 4; }

// The bytes a value of `type` takes with `n` elements (lists and arrays); 0 past the known types.
inline std::uint32_t value_size(std::uint32_t type, std::uint32_t n) {
    if (type <= 2) return 1;
    if (type <= 4) return 2;
    if (type == list_type) return 4 * n + 4;
    if (type == vector_type) return 12;
    if (type == 19) return 12 * n + 8;
    if (type == 18 || (type >= 20 && type <= 23)) return 4 * n + 8;
    if (type <= 17) return 4;
    return 0;
}

} // namespace variables
} // namespace quarniled::script
