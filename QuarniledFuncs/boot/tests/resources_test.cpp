#include "boot_data.h"
#include "boot_fixture.h"
#include "harness/archive_codecs.h"
#include "harness/cartridge.h"
#include "quarniled/archive_codecs.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

using namespace quarniled::globals;

namespace {

using boot_test::BootTest;
using harness::ArchiveBuilder;

constexpr std::uint32_t chosen_list = 0x8001A100u;
constexpr std::uint32_t chosen_count = 0x800207B4u;
constexpr std::uint32_t main_locations = 0x8001A0F8u;
constexpr std::uint32_t group_directory = 0x8001A0F4u;

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * i * seed + i / 7) >> 2);
    return out;
}

class Codecs : public BootTest {
protected:
    static constexpr std::uint32_t source = 0x80300000u;
    static constexpr std::uint32_t output = 0x80400000u;

    std::vector<std::uint8_t> lz(const std::vector<std::uint8_t>& stream, std::uint32_t expected) {
        put_bytes(source, stream);
        const std::uint32_t n =
            call(func_80001538,
                 {.a0 = source, .a1 = output, .a2 = static_cast<std::uint32_t>(stream.size()), .a3 = expected})
                .v0_u32();
        return bytes(output, n);
    }
    std::vector<std::uint8_t> yay0(const std::vector<std::uint8_t>& block) {
        put_bytes(source, block);
        call(func_80003500, {.a0 = source, .a1 = output});
        return bytes(output, quarn::load_u32(rdram, source + 4));
    }
};

TEST_F(Codecs, LzStreams) {
    using W = harness::LzWriter;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"end first", W().end().literal('x').bytes(), {}},
        {"literals", W().literal(1).literal(0xFF).end().bytes(), {1, 0xFF}},
        {"overlapping copy", W().literal('a').literal('b').copy(1, 4).end().bytes(), {'a', 'b', 'b', 'b', 'b', 'b'}},
        {"distance 2", W().literal(1).literal(2).copy(2, 5).end().bytes(), {1, 2, 1, 2, 1, 2, 1}},
        {"longest copy", W().literal(9).copy(1, 33).end().bytes(), std::vector<std::uint8_t>(34, 9)},
        {"no end code", W().literal(5).literal(6).bytes(), {5, 6}},
    };
    for (const Case& c : cases) EXPECT_EQ(lz(c.stream, 64), c.expected) << c.name;
}

TEST_F(Codecs, LzStopsInsteadOfOverrunning) {
    quarn::fill_rdram(rdram, output, 0xAA, 16);
    const auto stream = harness::LzWriter().literal(1).copy(1, 10).end().bytes();
    const auto error = harness::expect_fatal([&] { lz(stream, 8); });
    EXPECT_NE(error.message.find("LZ"), std::string::npos) << error.message;
    EXPECT_EQ(quarn::load_u8(rdram, output + 8), 0xAA);
    // Exactly the expected size is fine.
    EXPECT_EQ(lz(stream, 11).size(), 11u);
    // A copy from before the output's start is damaged data too.
    harness::expect_fatal([&] { lz(harness::LzWriter().literal(1).copy(2, 2).bytes(), 8); });
}

TEST_F(Codecs, Yay0Blocks) {
    using W = harness::Yay0Writer;
    std::vector<std::uint8_t> eighteen(19, 'q');
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"literals", W().literal(1).literal(2).block(2), {1, 2}},
        {"nibble copy", W().literal(1).literal(2).copy(2, 5).block(7), {1, 2, 1, 2, 1, 2, 1}},
        {"count 18", W().literal('q').copy(1, 18).block(19), eighteen},
        {"stops at the size", W().literal(3).copy(1, 17).block(4), {3, 3, 3, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(yay0(c.block), c.expected) << c.name;
    // The count-18 form: a link of high nibble 0 and a byte-table entry of 0.
    const auto block = W().literal('q').copy(1, 18).block(19);
    EXPECT_EQ(block[20] >> 4, 0);
}

TEST_F(Codecs, EncodersRoundTrip) {
    for (unsigned seed : {1u, 3u, 77u}) {
        const auto data = pattern(5000, seed);
        EXPECT_EQ(lz(harness::lz_encode(data), 5000), data) << seed;
        EXPECT_EQ(yay0(harness::yay0_encode(data)), data) << seed;
    }
}

// The decoders against plain byte-at-a-time ones over game memory, on sound and damaged streams:
// the same bytes everywhere around the output (also what a stopped decode wrote before its
// stop), the same result, and a stop exactly where the plain decoder stops, for the same reason.
class CodecsAgainstPlain : public BootTest {
protected:
    static constexpr std::uint32_t output = 0x80400000u;
    static constexpr std::uint32_t apart = output + 0x50000u; // a source that is not in the output
    static constexpr std::uint32_t around = 0x400;
    static constexpr std::uint32_t span = 0x60000u;

    struct Plain {
        std::uint32_t result = 0;
        std::string stop; // why it stopped, or empty
    };

    Plain plain_lz(std::uint32_t source, std::uint32_t length, std::uint32_t expected) {
        std::vector<std::uint8_t> stream = bytes(source, length);
        Plain r;
        std::uint64_t at = 0;
        auto has = [&](std::uint64_t n) { return at + n <= 8ull * length; };
        auto take = [&](int n) {
            std::uint32_t v = 0;
            for (int i = 0; i < n; ++i, ++at) v = v << 1 | ((stream[at / 8] >> (7 - at % 8)) & 1);
            return v;
        };
        while (has(1)) {
            if (take(1) != 0) {
                if (!has(8)) break;
                if (r.result == expected) return {r.result, "more than the expected"};
                quarn::store_u8(rdram, output + r.result++, static_cast<std::uint8_t>(take(8)));
                continue;
            }
            if (!has(10)) break;
            const std::uint32_t distance = take(10);
            if (distance == 0 || !has(5)) break;
            const std::uint32_t count = take(5) + 2;
            if (distance > r.result) return {r.result, "a copy reaches " + std::to_string(distance) + " bytes back"};
            if (count > expected - r.result) return {r.result, "more than the expected"};
            for (std::uint32_t i = 0; i < count; ++i, ++r.result) {
                quarn::store_u8(rdram, output + r.result, quarn::load_u8(rdram, output + r.result - distance));
            }
        }
        return r;
    }

    Plain plain_yay0(std::uint32_t block) {
        const std::uint32_t size = quarn::load_u32(rdram, block + 4);
        std::uint32_t links = block + quarn::load_u32(rdram, block + 8);
        std::uint32_t table = block + quarn::load_u32(rdram, block + 12);
        std::uint32_t control = block + 16;
        std::uint32_t written = 0, word = 0;
        for (int bit = 0; written < size; bit = (bit + 1) % 32) {
            if (bit == 0) {
                word = quarn::load_u32(rdram, control);
                control += 4;
            }
            if ((word << bit & 0x80000000u) != 0) {
                quarn::store_u8(rdram, output + written++, quarn::load_u8(rdram, table++));
                continue;
            }
            const std::uint32_t h = quarn::load_u16(rdram, links);
            links += 2;
            const std::uint32_t distance = (h & 0xFFF) + 1;
            std::uint32_t count = (h >> 12) != 0 ? (h >> 12) + 2 : quarn::load_u8(rdram, table++) + 18u;
            if (distance > written) return {written, "a copy reaches " + std::to_string(distance) + " bytes back"};
            count = std::min(count, size - written);
            for (std::uint32_t i = 0; i < count; ++i, ++written) {
                quarn::store_u8(rdram, output + written, quarn::load_u8(rdram, output + written - distance));
            }
        }
        return {size, ""};
    }

    // A Yay0 block decoded through each loop the processor can run, against the plain decoder.
    void compare_yay0(std::uint32_t block, const std::vector<std::uint8_t>& stream, const std::string& name) {
        using quarniled::Yay0Path;
        const Yay0Path before = quarniled::yay0_path();
        for (Yay0Path path : {Yay0Path::avx512, Yay0Path::avx2, Yay0Path::one_pass}) {
            if (!quarniled::set_yay0_path(path)) continue;
            compare(
                block, stream, [&] { return quarniled::yay0_decode(rdram, block, output); },
                [&] { return plain_yay0(block); }, name + " (" + quarniled::yay0_path_name(path) + ")");
        }
        quarniled::set_yay0_path(before);
    }

    // Runs both decoders from the same memory and compares what they leave.
    template <typename Fast, typename Slow>
    void compare(std::uint32_t source, const std::vector<std::uint8_t>& stream, Fast fast, Slow slow,
                 const std::string& name) {
        auto prepare = [&] {
            quarn::fill_rdram(rdram, output - around, 0x5A, span + 2 * around);
            put_bytes(source, stream);
        };
        prepare();
        const Plain expected = slow();
        const std::vector<std::uint8_t> after = bytes(output - around, span + 2 * around);
        prepare();
        if (expected.stop.empty()) {
            EXPECT_EQ(fast(), expected.result) << name;
        } else {
            const auto error = harness::expect_fatal(fast);
            EXPECT_NE(error.message.find(expected.stop), std::string::npos) << name << ": " << error.message;
        }
        const std::vector<std::uint8_t> got = bytes(output - around, span + 2 * around);
        const auto [a, b] = std::mismatch(got.begin(), got.end(), after.begin());
        EXPECT_TRUE(a == got.end()) << name << ": first difference at output + "
                                    << static_cast<long>(a - got.begin()) - long{around};
    }
};

TEST_F(CodecsAgainstPlain, SoundAndDamagedStreams) {
    std::uint32_t state = 99;
    auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int round = 0; round < 240; ++round) {
        // Mostly small inputs; some long enough that the decoders' windows move on.
        const std::size_t n = round % 40 == 0 ? 0x48000 + next() % 0x1000 : 1 + next() % 3000;
        std::vector<std::uint8_t> data(n);
        const std::uint32_t alphabet = 2 + next() % 60;
        for (std::size_t i = 0; i < n; ++i) {
            data[i] = (i > 20 && next() % 3 != 0) ? data[i - 1 - next() % std::min<std::size_t>(i, 300)]
                                                   : static_cast<std::uint8_t>(next() % alphabet);
        }
        const bool damage = round % 3 != 0;
        const std::string name = "round " + std::to_string(round);

        std::vector<std::uint8_t> lz = harness::lz_encode(data);
        if (damage) {
            for (std::uint32_t k = 1 + next() % 4; k > 0; --k) lz[next() % lz.size()] ^= 1u << (next() % 8);
            if (next() % 4 == 0) lz.resize(next() % lz.size() + 1);
        }
        const std::uint32_t expected = damage && next() % 2 == 0 ? next() % (n + 8) : static_cast<std::uint32_t>(n);
        const auto length = static_cast<std::uint32_t>(lz.size());
        compare(
            apart, lz, [&] { return quarniled::lz_decode(rdram, apart, length, output, expected); },
            [&] { return plain_lz(apart, length, expected); }, name + " LZ");

        std::vector<std::uint8_t> yay0 = harness::yay0_encode(data);
        if (damage) {
            for (std::uint32_t k = 1 + next() % 4; k > 0; --k) {
                yay0[16 + next() % (yay0.size() - 16)] ^= static_cast<std::uint8_t>(1u << (next() % 8));
            }
            if (next() % 3 == 0) yay0[7] = static_cast<std::uint8_t>(next()); // the size
        }
        compare_yay0(apart, yay0, name + " Yay0");
        // The block inside its own output, which the output overwrites as it grows.
        if (n < 3000) {
            const std::uint32_t inside = output + (static_cast<std::uint32_t>(n) * (1 + next() % 4) / 4 & ~3u);
            compare_yay0(inside, yay0, name + " Yay0 in place");
        }
    }
}

// Streams written step by step, for what packed data rarely holds: literal runs of every length
// up to 40, copies from every distance up to 40 and far ones, of lengths on both sides of the 8,
// 16 and 32 bytes the decoders copy at a time; some long enough that the windows move on, some
// with a copy from before the output's start, an expected size short of the stream's, a cut
// stream or an end code with more steps after it.
TEST_F(CodecsAgainstPlain, WrittenStepByStep) {
    std::uint32_t state = 7;
    auto next = [&](std::uint32_t n) { return state = state * 1103515245u + 12345u, (state >> 8) % n; };
    // Steps into `writer` until about `target` bytes; returns the output size.
    auto write = [&](auto& writer, std::uint32_t target, std::uint32_t shortest, std::uint32_t longest,
                     std::uint32_t reach, bool damage) {
        static constexpr std::uint32_t edges[] = {7, 8, 9, 15, 16, 17, 31, 32, 33};
        std::uint32_t written = 0;
        while (written < target) {
            std::uint32_t run = next(3) == 0 ? next(41) : 0;
            for (run = written == 0 ? std::max(run, 1u) : run; run > 0; --run, ++written) {
                writer.literal(static_cast<std::uint8_t>(next(256)));
            }
            std::uint32_t distance = next(2) == 0 ? 1 + next(std::min(written, 40u)) : 1 + next(std::min(written, reach));
            if (damage && next(200) == 0) distance = std::min(written + 1 + next(4), reach);
            std::uint32_t count = next(2) == 0 ? edges[next(9)] : shortest + next(longest - shortest + 1);
            count = std::clamp(count, shortest, longest);
            writer.copy(distance, count);
            written += count;
        }
        return written;
    };
    for (int round = 0; round < 60; ++round) {
        const std::uint32_t target = round % 20 < 2 ? 0x42000 : 100 + next(4000);
        const bool damage = round % 2 != 0;
        const std::string name = "round " + std::to_string(round);

        harness::LzWriter lz_writer;
        const std::uint32_t lz_size = write(lz_writer, target, 2, 33, 1023, damage);
        // An end code with room left in the expected size, so the decoder meets it mid-stream.
        const bool ended = damage && next(3) == 0;
        if (ended) write(lz_writer.end(), 300, 2, 33, 1023, false);
        std::vector<std::uint8_t> lz = lz_writer.bytes();
        if (damage && next(3) == 0) lz.resize(lz.size() - 1 - next(std::min<std::uint32_t>(lz.size() - 1, 20)));
        std::uint32_t expected = damage && next(2) == 0 ? lz_size - next(std::min(lz_size, 120u)) : lz_size;
        if (ended) expected = lz_size + 400;
        const auto length = static_cast<std::uint32_t>(lz.size());
        compare(
            apart, lz, [&] { return quarniled::lz_decode(rdram, apart, length, output, expected); },
            [&] { return plain_lz(apart, length, expected); }, name + " LZ");

        harness::Yay0Writer yay0_writer;
        const std::uint32_t yay0_size = write(yay0_writer, target, 3, 273, 4096, damage);
        const std::uint32_t size = damage && next(2) == 0 ? yay0_size - next(std::min(yay0_size, 300u)) : yay0_size;
        const std::vector<std::uint8_t> yay0 = yay0_writer.block(size);
        compare_yay0(apart, yay0, name + " Yay0");
    }
}

// Literals of all-ones bytes: the bits after each one read as the longest count, which a
// literal's fast step must not turn into reads past what it copies from.
TEST_F(CodecsAgainstPlain, RunsOfFullByteLiterals) {
    for (std::uint32_t run : {40u, 200u, 5000u}) {
        harness::LzWriter lz_writer;
        for (std::uint32_t i = 0; i < run; ++i) lz_writer.literal(i % 7 == 6 ? 0xFE : 0xFF);
        lz_writer.copy(std::min(run, 1023u), 33);
        for (std::uint32_t i = 0; i < run; ++i) lz_writer.literal(0xFF);
        const std::vector<std::uint8_t> lz = lz_writer.bytes();
        const auto length = static_cast<std::uint32_t>(lz.size());
        const std::uint32_t expected = 2 * run + 33;
        compare(
            apart, lz, [&] { return quarniled::lz_decode(rdram, apart, length, output, expected); },
            [&] { return plain_lz(apart, length, expected); }, "LZ run " + std::to_string(run));

        harness::Yay0Writer yay0_writer;
        for (std::uint32_t i = 0; i < run; ++i) yay0_writer.literal(0xFF);
        yay0_writer.copy(std::min(run, 4096u), 273);
        for (std::uint32_t i = 0; i < run; ++i) yay0_writer.literal(0xFF);
        const std::vector<std::uint8_t> yay0 = yay0_writer.block(2 * run + 273);
        compare_yay0(apart, yay0, "Yay0 run " + std::to_string(run));
    }
}

// Past the first 2047 bytes, where literals and copies from 16 bytes back or more take one step:
// every count from every distance up to 48 and two far ones, each copy once after a literal and
// once after a copy, around the 8 and 24 bytes that step copies at a time.
TEST_F(CodecsAgainstPlain, EveryCountFromShortDistancesPastTheStart) {
    std::uint32_t state = 5;
    auto byte = [&] { return state = state * 1103515245u + 12345u, static_cast<std::uint8_t>(state >> 24); };
    harness::LzWriter lz_writer;
    std::uint32_t written = 0;
    for (; written < 2100; ++written) lz_writer.literal(byte());
    std::vector<std::uint32_t> distances(48);
    std::iota(distances.begin(), distances.end(), 1u);
    distances.insert(distances.end(), {500, 1023});
    for (std::uint32_t distance : distances) {
        for (std::uint32_t count = 2; count <= 33; ++count) {
            lz_writer.literal(byte()).copy(distance, count).copy(distance, count);
            written += 1 + 2 * count;
        }
    }
    const std::vector<std::uint8_t> lz = lz_writer.end().bytes();
    const auto length = static_cast<std::uint32_t>(lz.size());
    compare(
        apart, lz, [&] { return quarniled::lz_decode(rdram, apart, length, output, written); },
        [&] { return plain_lz(apart, length, written); }, "LZ");
}

// Past the first 4 KiB, where whole control words go at a time: copies of every length class
// (up to 32 bytes in one move, longer, from the byte table) from every distance up to 40 and
// some far ones, between literals, so that they fall at every place in a control word.
TEST_F(CodecsAgainstPlain, Yay0CopiesOfEveryKindPastTheStart) {
    std::uint32_t state = 9;
    auto byte = [&] { return state = state * 1103515245u + 12345u, static_cast<std::uint8_t>(state >> 24); };
    harness::Yay0Writer writer;
    std::uint32_t size = 0;
    for (; size < 4200; ++size) writer.literal(byte());
    std::vector<std::uint32_t> distances(40);
    std::iota(distances.begin(), distances.end(), 1u);
    distances.insert(distances.end(), {100, 1000, 4096});
    for (std::uint32_t distance : distances) {
        for (std::uint32_t count : {3u, 4u, 8u, 15u, 16u, 17u, 18u, 31u, 32u, 33u, 40u, 64u, 200u, 273u}) {
            writer.copy(distance, count).literal(byte()).copy(distance, count);
            size += 1 + 2 * count;
            if (count % 2 == 0) writer.literal(byte()), ++size;
        }
    }
    for (std::uint32_t i = 0; i < 2000; ++i, ++size) writer.literal(byte()); // room for the last words
    const std::vector<std::uint8_t> yay0 = writer.block(size);
    compare_yay0(apart, yay0, "Yay0");
}

// Packed data long enough for the decoders' fast loops: literals, and copies from up to 3000
// bytes back.
std::vector<std::uint8_t> mixed(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> data(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t r = seed >> 8;
        data[i] = i > 20 && r % 3 != 0 ? data[i - 1 - r / 3 % std::min<std::size_t>(i, 3000)]
                                       : static_cast<std::uint8_t>(r % 40);
    }
    return data;
}

std::uint32_t big_endian_word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

// Yay0 blocks with their tables laid out anew, as game memory holds them.
class Yay0Layouts : public CodecsAgainstPlain {
protected:
    // The block at `at` with its two tables after the control words: `links_pad` bytes before
    // the link table and `table_pad` before the byte table, the byte table first when
    // `table_first`. The links are stored through the halfword accessor, so that they read back
    // through it whatever the table's alignment (at an odd address its halfwords take bytes on
    // both sides, so each table has room after it). Returns the block's bytes.
    std::vector<std::uint8_t> lay_out(std::uint32_t at, const std::vector<std::uint8_t>& block, std::uint32_t links_pad,
                                      std::uint32_t table_pad, bool table_first) {
        constexpr std::uint32_t room = 8;
        const std::uint32_t links_at = big_endian_word(block, 8), table_at = big_endian_word(block, 12);
        std::vector<std::uint8_t> out(block.begin(), block.begin() + links_at);
        std::uint32_t new_links = 0;
        auto place = [&](std::uint32_t from, std::uint32_t to, std::uint32_t pad, std::size_t offset_field) {
            out.insert(out.end(), pad, 0x33);
            const auto offset = static_cast<std::uint32_t>(out.size());
            for (int i = 0; i < 4; ++i) out[offset_field + i] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
            out.insert(out.end(), block.begin() + from, block.begin() + to);
            out.insert(out.end(), room, 0x33);
            return offset;
        };
        if (table_first) {
            place(table_at, static_cast<std::uint32_t>(block.size()), table_pad, 12);
            new_links = place(links_at, table_at, links_pad, 8);
        } else {
            new_links = place(links_at, table_at, links_pad, 8);
            place(table_at, static_cast<std::uint32_t>(block.size()), table_pad, 12);
        }
        put_bytes(at, out);
        for (std::uint32_t i = links_at; i < table_at; i += 2) {
            quarn::store_u16(rdram, at + new_links + (i - links_at),
                             static_cast<std::uint16_t>(block[i] << 8 | block[i + 1]));
        }
        return bytes(at, static_cast<std::uint32_t>(out.size()));
    }

    void compare_at(std::uint32_t at, const std::vector<std::uint8_t>& block, const std::string& name) {
        compare_yay0(at, block, name);
    }
};

// Tables at every alignment, in either order: a link table two bytes off a word, and one at an
// odd address, whose halfwords the decoder reads as the halfword accessor reads them.
TEST_F(Yay0Layouts, TablesAtEveryAlignment) {
    const std::vector<std::uint8_t> packed = harness::yay0_encode(mixed(0x9000, 5));
    for (bool table_first : {false, true}) {
        for (std::uint32_t links_pad = 0; links_pad < 4; ++links_pad) {
            for (std::uint32_t table_pad = 0; table_pad < 4; ++table_pad) {
                compare_at(apart, lay_out(apart, packed, links_pad, table_pad, table_first),
                           std::string(table_first ? "byte table first" : "link table first") + ", links + " +
                               std::to_string(links_pad) + ", table + " + std::to_string(table_pad));
            }
        }
    }
}

// Blocks that end at the top of committed memory with the table last that their last steps
// leave untouched: the byte table under a run of copies that take no entry, the link table
// under a run of literals. The decoder reads no further than the plain decoder does.
TEST_F(Yay0Layouts, TablesAtTheTopOfMemory) {
    constexpr std::uint32_t top = quarn::rdram_base_address + static_cast<std::uint32_t>(quarn::rdram_committed_size);
    const std::vector<std::uint8_t> start = mixed(5000, 11);
    for (bool table_first : {false, true}) {
        harness::Yay0Writer writer;
        for (std::uint8_t byte : start) writer.literal(byte);
        std::uint32_t size = static_cast<std::uint32_t>(start.size());
        for (std::uint32_t i = 0; i < 3000; ++i, size += 17) writer.copy(4096 - i % 7, 17);
        if (table_first) {
            for (std::uint32_t i = 0; i < 30000; ++i, ++size) writer.literal(static_cast<std::uint8_t>(i * 7));
        }
        const std::vector<std::uint8_t> block = writer.block(size);
        // Laid out once to learn its length, then again at the top.
        const auto length = static_cast<std::uint32_t>(lay_out(apart, block, 0, 0, table_first).size());
        const std::uint32_t at = (top - length) & ~3u;
        compare_at(at, lay_out(at, block, 0, 0, table_first), table_first ? "link table last" : "byte table last");
    }
}

class Loader : public BootTest {
protected:
    static constexpr std::uint32_t heap_base = 0x80400800u;

    Loader() {
        boot_test::prepare_boot_memory(rdram, &ctx); // the first start still to come
    }
    void install() {
        harness::CartridgeImage image;
        archive.build(image);
        image.install();
    }
    std::uint32_t top() const { return quarn::load_u32(rdram, heap_top); }
    void start() { call(func_80001EC0); }
    void stop() { call(func_80002388); }

    ArchiveBuilder archive;
    harness::FakeFunction scheduler_idle{0x8008FAF8u};
};

// Start and stop come in pairs, nested inside other boot-heap users: each pair hands the heap
// back as it found it (the main location table of the first start stays for good).
TEST_F(Loader, StartAndStopRestoreTheHeapTop) {
    archive.add(ArchiveBuilder::main_directory, 3, 1, pattern(10, 1));
    archive.add(ArchiveBuilder::main_directory, 3, 2, pattern(10, 2));
    archive.add(ArchiveBuilder::common_directory, 5, 5, pattern(10, 3));
    install();
    start();
    EXPECT_EQ(quarn::load_u32(rdram, main_locations), heap_base);
    EXPECT_EQ(scheduler_idle.call_count(), 0u);
    stop();
    const std::uint32_t after_first = heap_base + 8;
    EXPECT_EQ(top(), after_first);

    const std::uint32_t outer = call(func_80002414, {.a0 = 20, .a1 = 4}).v0_u32();
    const std::uint32_t before = top();
    start();
    EXPECT_EQ(scheduler_idle.call_count(), 1u); // later starts wait for the graphics scheduler
    EXPECT_EQ(quarn::load_u32(rdram, 0x800207B8u), 0xC00u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x8001A105u), 1u);
    call(func_80001A70, {.a0 = 0xFFFF});
    EXPECT_EQ(bytes(call(func_80001E48, {.a0 = 5, .a1 = 5, .a2 = 10}).v0_u32(), 10), pattern(10, 3));
    call(func_80002578, {.a0 = top() - 10});
    stop();
    EXPECT_EQ(top(), before);
    EXPECT_EQ(quarn::load_u8(rdram, 0x8001A105u), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, group_directory), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x8001A0FCu), 0u);
    call(func_80002578, {.a0 = outer});
    EXPECT_EQ(top(), after_first);
}

TEST_F(Loader, FirstStartReadsTheHeaderAndTableRecords) {
    archive.set_header(4.0f, 12, 34);
    archive.set_rom_table(18, {0x11, 0x12});
    archive.set_rom_table(20, {0x31});
    archive.set_rom_table(40, {7, 8, 9});
    install();
    start();
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D90u), 4.0f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D94u), 0.25f);
    EXPECT_EQ(quarn::load_u16(rdram, 0x80021E50u), 12u);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800E73BCu), 34u);
    const std::uint32_t first[] = {quarn::load_u16(rdram, 0x800E3DE0u), quarn::load_u16(rdram, 0x800E3DE2u),
                                   quarn::load_u16(rdram, 0x800E3DE4u)};
    EXPECT_EQ(std::vector<std::uint32_t>(first, first + 3), (std::vector<std::uint32_t>{0, 2, 2}));
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E7414u + 8), 0x12u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E7414u + 12), 0xFFFFFFFFu);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E7414u + 16), 0x31u);
    EXPECT_EQ(call(func_80001828, {.a0 = 40}).v0_u32(), 3u);
    EXPECT_EQ(call(func_80001CAC, {.a0 = 40, .a1 = 2}).v0_u32(), 9u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x8001A0F0u), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800207B8u), 0x3000u);
}

TEST_F(Loader, PairResolution) {
    archive.add(ArchiveBuilder::main_directory, 0, 0, pattern(4, 1));
    archive.add(ArchiveBuilder::main_directory, 7, 3, pattern(4, 2));
    archive.add(ArchiveBuilder::common_directory, 7, 4, pattern(4, 3));
    archive.add(ArchiveBuilder::common_directory, 9, 0x8001, pattern(4, 4));
    install();
    start();
    call(func_80001A70, {.a0 = 0xFFFF});
    const std::uint32_t main = quarn::load_u32(rdram, main_locations);
    const std::uint32_t group = quarn::load_u32(rdram, group_directory);
    struct Case {
        std::uint16_t group, id;
        std::uint32_t list, count;
        std::uint16_t id_after;
    } cases[] = {
        {7, 3, main, 2, 3},      // group 7 in the main directory
        {7, 4, group, 2, 4},     // group 7 missing from it
        {0, 0x8000, main, 2, 0}, // bit 15: the main directory, bit cleared in place
        {9, 0x8001, main, 2, 1}, // bit 15 wins over the group directory's own item
        {9, 1, group, 2, 1},     // any other group
    };
    const std::uint32_t pair = 0x80300000u;
    for (const Case& c : cases) {
        quarn::store_u16(rdram, pair, c.group);
        quarn::store_u16(rdram, pair + 2, c.id);
        call(func_8000193C, {.a0 = pair, .a1 = pair + 2});
        EXPECT_EQ(quarn::load_u32(rdram, chosen_list), c.list) << c.group << " " << c.id;
        EXPECT_EQ(quarn::load_u32(rdram, chosen_count), c.count);
        EXPECT_EQ(quarn::load_u16(rdram, pair + 2), c.id_after);
    }
    EXPECT_EQ(call(func_8000184C, {.a0 = group, .a1 = 0, .a2 = 7, .a3 = 4}).v0_s32(), -1);
    EXPECT_EQ(call(func_8000184C, {.a0 = group, .a1 = 2, .a2 = 7, .a3 = 5}).v0_s32(), -1);
    EXPECT_EQ(call(func_8000184C, {.a0 = group, .a1 = 2, .a2 = 9, .a3 = 0x8001}).v0_s32(), 1);
    EXPECT_EQ(call(func_80001A1C, {.a0 = 7, .a1 = 4}).v0_u32(), group);
    EXPECT_EQ(call(func_80001A1C, {.a0 = 7, .a1 = 3}).v0_u32(), main + 4);
}

TEST_F(Loader, APairInNeitherDirectoryStopsWithThePair) {
    archive.add(ArchiveBuilder::main_directory, 1, 1, pattern(4, 1));
    install();
    start();
    const auto error = harness::expect_fatal([&] { call(func_80001E48, {.a0 = 12, .a1 = 34, .a2 = 4}); });
    EXPECT_NE(error.message.find("(12, 34)"), std::string::npos) << error.message;
}

TEST_F(Loader, PlainAndPackedLoads) {
    const auto plain = pattern(37, 5);
    const auto packed = pattern(3000, 9);
    archive.add(ArchiveBuilder::main_directory, 2, 1, plain);
    archive.add(ArchiveBuilder::main_directory, 2, 2, packed, true);
    install();
    start();
    const std::uint32_t before = top();
    const std::uint32_t a = call(func_80001E48, {.a0 = 2, .a1 = 0x8001, .a2 = 37}).v0_u32();
    EXPECT_EQ(a % 8, 0u);
    EXPECT_EQ(bytes(a, 37), plain);
    const std::uint32_t b = call(func_80001E48, {.a0 = 2, .a1 = 0x8002, .a2 = 3000}).v0_u32();
    EXPECT_EQ(bytes(b, 3000), packed);
    EXPECT_EQ(top(), b + 3000); // the packed bytes' block is gone again
    call(func_80002578, {.a0 = b});
    call(func_80002578, {.a0 = a});
    EXPECT_EQ(top(), before);

    // Into the caller's buffer, at any alignment.
    const std::uint32_t buffer = 0x80300003u;
    quarn::fill_rdram(rdram, 0x80300000u, 0xAA, 64);
    call(func_80001D8C, {.a0 = 2, .a1 = 0x8001, .a2 = buffer, .a3 = 13});
    EXPECT_EQ(bytes(buffer, 13), std::vector<std::uint8_t>(plain.begin(), plain.begin() + 13));
    EXPECT_EQ(quarn::load_u8(rdram, buffer + 13), 0xAA);
    EXPECT_EQ(quarn::load_u8(rdram, buffer - 1), 0xAA);
}

TEST_F(Loader, UnalignedDestinationGetsExactlyItsBytes) {
    harness::CartridgeImage().put(0x2000, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).install();
    struct Case {
        std::uint32_t misalignment, size;
    } cases[] = {{3, 2}, {3, 5}, {3, 12}, {7, 1}, {0, 12}};
    for (const Case& c : cases) {
        const std::uint32_t destination = 0x80300000u + c.misalignment;
        quarn::fill_rdram(rdram, 0x80300000u, 0xAA, 32);
        harness::RdramSnapshot before(rdram, {{0x80300000u, 32}});
        call(func_800016A4, {.a0 = destination, .a1 = 0x2000, .a2 = c.size});
        const auto changes = before.diff();
        ASSERT_EQ(changes.size(), c.size) << c.misalignment;
        for (std::uint32_t i = 0; i < c.size; ++i) {
            EXPECT_EQ(changes[i].address, destination + i);
            EXPECT_EQ(changes[i].after, i + 1);
        }
    }
}

TEST_F(Loader, TagsAndFixUps) {
    archive.add(ArchiveBuilder::main_directory, 4, 1, pattern(8, 1));
    archive.add(ArchiveBuilder::main_directory, 4, 2, pattern(8, 2));
    archive.add(ArchiveBuilder::main_directory, 4, 3, pattern(8, 3));
    install();
    start();
    const std::uint32_t tagged = call(func_80001DE4, {.a0 = 4, .a1 = 0x8001, .a2 = 0x80350000u, .a3 = 8}).v0_u32();
    EXPECT_EQ(bytes(tagged, 8), pattern(8, 1));
    EXPECT_EQ(call(func_80001CF4, {.a0 = 4, .a1 = 0x8001}).v0_u32(), 0x80350000u);
    EXPECT_EQ(call(func_80001CF4, {.a0 = 4, .a1 = 0x8002}).v0_u32(), 0u);
    call(func_80002344, {.a0 = 4, .a1 = 0x8003, .a2 = 0x80360000u});
    EXPECT_EQ(call(func_80001C78, {.a0 = 4, .a1 = 0x8003}).v0_u32(), 0x80360000u);

    const std::uint32_t words = 0x80300000u;
    quarn::fill_rdram(rdram, words, 0xAA, 16);
    call(func_80001560);
    call(func_800015B8, {.a0 = words + 12, .a1 = 4, .a2 = 0x8003}); // below the terminator: stays
    call(func_80001574);
    call(func_800015B8, {.a0 = words, .a1 = 4, .a2 = 0x8001});
    call(func_800015B8, {.a0 = words + 4, .a1 = 4, .a2 = 0x8002});
    call(func_80001650);
    EXPECT_EQ(quarn::load_u32(rdram, words), 0x80350000u);
    EXPECT_EQ(quarn::load_u32(rdram, words + 4), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, words + 12), 0xAAAAAAAAu);
    call(func_80001650);
    EXPECT_EQ(quarn::load_u32(rdram, words + 12), 0x80360000u);
    EXPECT_EQ(call(func_8000161C).v0_u32(), 0u); // empty
}

TEST_F(Loader, FixUpStackStopsBelowTheScratchArea) {
    install();
    start();
    call(func_80001560);
    for (int i = 0; i < 0x3000 / 8; ++i) call(func_80001574);
    EXPECT_TRUE(stops([&] { call(func_80001574); }));
}

TEST_F(Loader, TextResourceIsTerminated) {
    const std::vector<std::uint8_t> text{'H', 'e', 'l', 'l', 'o', '!', '?'};
    archive.add(ArchiveBuilder::common_directory, 157, 6, text);
    install();
    start();
    call(func_80001A70, {.a0 = 0xFFFF});
    const std::uint32_t pair = 0x80300000u;
    quarn::store_u16(rdram, pair, 5);
    quarn::store_u16(rdram, pair + 2, 6);
    const std::uint32_t block = call(func_80003470, {.a0 = pair}).v0_u32();
    EXPECT_EQ(quarn::read_string(rdram, block), "Hello");
}

TEST_F(Loader, StartRecordTables) {
    std::vector<std::uint8_t> record(36, 0);
    record[26] = 0x00, record[27] = 0x05; // second group-127 table: id 5, count 2
    record[30] = 0x00, record[31] = 0x02;
    record[28] = 0xFF, record[29] = 0xFF; // no second group-128 table
    archive.add(ArchiveBuilder::main_directory, 0, 0, record);
    archive.add(ArchiveBuilder::main_directory, 127, 5, pattern(24, 1));
    archive.add(ArchiveBuilder::common_directory, 127, 1, pattern(36, 2));
    archive.add(ArchiveBuilder::common_directory, 128, 2, pattern(6, 3));
    install();
    start();
    call(func_80001A70, {.a0 = 0xFFFF});
    const std::uint32_t before = top();
    call(func_8000223C, {.a0 = 1, .a1 = 3});
    call(func_8000227C, {.a0 = 2, .a1 = 1});
    EXPECT_EQ(bytes(quarn::load_u32(rdram, 0x80021E38u), 36), pattern(36, 2));
    EXPECT_EQ(bytes(quarn::load_u32(rdram, 0x80024ED8u), 24), pattern(24, 1));
    EXPECT_EQ(bytes(quarn::load_u32(rdram, 0x80021E4Cu), 6), pattern(6, 3));
    EXPECT_EQ(quarn::load_u32(rdram, 0x800253F0u), 0u);
    call(func_80002300);
    call(func_800022BC);
    EXPECT_EQ(top(), before);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80021E38u), 0u);
}

} // namespace
