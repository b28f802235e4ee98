#pragma once
// The decoders of the game's two packed formats, working on game memory.
//
// LZ (the resource archive's blocks): bits most significant first; flag 1 = an 8-bit literal;
// flag 0 = a 10-bit distance D (0 ends the stream) and a 5-bit length N: N + 2 bytes copied one
// at a time from D bytes back, so overlapping copies repeat bytes.
//
// Yay0: +4 decompressed size, +8 link-table offset, +12 byte-table offset, +16 control words
// (32 bits each, most significant first). Bit 1 = the next byte of the byte table; bit 0 = the
// next halfword h of the link table: (h >> 12) + 2 bytes (or, when h >> 12 is 0, the next byte of
// the byte table + 18) from (h & 0xFFF) + 1 bytes back.
//
// Both are bounded: nothing is written past the expected size, and a copy from before the
// output's start is refused. Such a stream is damaged; the decoders stop the program with a
// message that says what was wrong.

#include <cstdint>

namespace quarniled {

// Decodes `length` bytes at `source` into `destination`; returns the number of bytes written.
// The stream ends at its end code or where its bytes run out. A stream that would write more
// than `expected` bytes stops the program.
std::uint32_t lz_decode(std::uint8_t* rdram, std::uint32_t source, std::uint32_t length, std::uint32_t destination,
                        std::uint32_t expected);

// Decodes the Yay0 block at `block` into `destination`; returns the decompressed size. Output
// stops at the size the header gives.
std::uint32_t yay0_decode(std::uint8_t* rdram, std::uint32_t block, std::uint32_t destination);

// The loop a Yay0 decode takes past its first 4 KiB: whole control words in AVX-512 lanes or, a
// control byte at a time, in AVX2 lanes, or one step at a time. Each gives the same output and
// the same stops. Decodes take the widest the processor has unless another is chosen (tests and
// benchmarks cover each that the processor can run).
enum class Yay0Path { avx512, avx2, one_pass };
bool yay0_path_available(Yay0Path path);
Yay0Path yay0_path();
// Chooses the path of the decodes after it, on every thread; false, and no change, for a path the
// processor cannot run.
bool set_yay0_path(Yay0Path path);
const char* yay0_path_name(Yay0Path path);

} // namespace quarniled
