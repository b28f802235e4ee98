// Functions written in C and built for the MIPS target, packed into a mod, translated and run,
// each compared with the same words run in an emulator. The emulator's memory is big-endian and
// RDRAM keeps words in host order, so every byte goes through the RDRAM accessors on our side.

#include "support/live_fixture.h"
#include "support/mips.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace N64Quarn::test {
namespace {

namespace mips = test::mips;

using ::harness::Args;

constexpr std::uint32_t data_area = 0x80100000u; // the case's own words
constexpr std::uint32_t data_area_size = 0x100;
constexpr std::uint32_t trampoline_address = 0x80700000u; // the emulator's caller
constexpr std::uint32_t trampoline_stop = 0x80700080u;    // where the emulator stops
constexpr std::uint32_t fp_area = 0x80700100u;            // its FP arguments and results

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

// The packed mod, read once by the real reader.
const Context& mips_mod() {
    static const Context ctx = [] {
        Context c;
        const auto syms = read_file(N64QUARN_MIPS_MOD_DIR "/mod_syms.bin");
        auto binary = read_file(N64QUARN_MIPS_MOD_DIR "/mod_binary.bin");
        ::testing::internal::CaptureStdout();
        const ModSymbolsError e = parse_mod_symbols(syms.data(), syms.size(), binary.data(), binary.size(), {}, c);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(e, ModSymbolsError::ok) << out;
        c.image_bytes = std::move(binary);
        return c;
    }();
    return ctx;
}

std::uint32_t function_address(const std::string& name) {
    for (const CodeFunction& f : mips_mod().functions) {
        if (f.name == name) return f.vram;
    }
    ADD_FAILURE() << "no function " << name;
    return 0;
}

// What a call leaves behind, in the form both sides can give.
struct Outcome {
    std::uint64_t v0 = 0, v1 = 0;
    std::uint32_t f0 = 0;           // single-precision bits
    std::uint64_t d0 = 0;           // f0/f1 as a double
    std::vector<std::uint8_t> data; // the case's words and the mod's data section, big-endian
};

void check_uc(uc_err e, const char* what) { ASSERT_EQ(e, UC_ERR_OK) << what << ": " << uc_strerror(e); }

// The emulator: a MIPS32 big-endian core (the MIPS64 models of this unicorn build stop at their
// first instruction), RDRAM's 8 MiB at physical 0 seen through kseg0, the FPU enabled in the
// 32-register-pair mode the o32 code assumes.
class Emulator {
public:
    Emulator() {
        check_uc(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc_), "open");
        check_uc(uc_mem_map(uc_, 0, quarn::console_rdram_size, UC_PROT_ALL), "map");
        std::uint32_t status = 0;
        uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &status);
        status |= 0x20000000u; // CU1
        uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &status);
    }
    ~Emulator() { uc_close(uc_); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void write(std::uint32_t vram, const std::uint8_t* bytes, std::size_t size) {
        check_uc(uc_mem_write(uc_, vram - quarn::rdram_base_address, bytes, size), "write");
    }
    std::vector<std::uint8_t> read(std::uint32_t vram, std::size_t size) {
        std::vector<std::uint8_t> out(size);
        check_uc(uc_mem_read(uc_, vram - quarn::rdram_base_address, out.data(), size), "read");
        return out;
    }

    // This unicorn build neither reads nor writes FP registers through its register calls, so
    // a few words of MIPS move f12-f15 in from memory, call the function and store f0/f1 back.
    void run(std::uint32_t entry, const Args& args) {
        const std::uint32_t gprs[] = {args.a0, args.a1, args.a2, args.a3, ::harness::test_stack_pointer};
        const int ids[] = {UC_MIPS_REG_A0, UC_MIPS_REG_A1, UC_MIPS_REG_A2, UC_MIPS_REG_A3, UC_MIPS_REG_SP};
        for (int i = 0; i < 5; ++i) uc_reg_write(uc_, ids[i], &gprs[i]);
        std::uint32_t fp_in[4] = {};
        auto set_single = [&](int reg, float f) { std::memcpy(&fp_in[reg - 12], &f, 4); };
        auto set_double = [&](int reg, double d) {
            std::uint64_t b = 0;
            std::memcpy(&b, &d, 8);
            fp_in[reg - 12] = static_cast<std::uint32_t>(b);
            fp_in[reg - 11] = static_cast<std::uint32_t>(b >> 32);
        };
        if (args.f12) set_single(12, *args.f12);
        if (args.f14) set_single(14, *args.f14);
        if (args.d12) set_double(12, *args.d12);
        if (args.d14) set_double(14, *args.d14);
        constexpr std::uint32_t t0 = 8;
        auto lwc1 = [](std::uint32_t ft, std::uint32_t off) { return mips::i(0x31, t0, ft, (fp_area & 0xFFFF) + off); };
        auto swc1 = [](std::uint32_t ft, std::uint32_t off) { return mips::i(0x39, t0, ft, (fp_area & 0xFFFF) + off); };
        const std::vector<std::uint32_t> trampoline = {mips::lui(t0, fp_area >> 16),
                                                       lwc1(12, 0),
                                                       lwc1(13, 4),
                                                       lwc1(14, 8),
                                                       lwc1(15, 12),
                                                       mips::jal(entry),
                                                       mips::nop,
                                                       mips::lui(t0, fp_area >> 16),
                                                       swc1(0, 16),
                                                       swc1(1, 20),
                                                       mips::j(trampoline_stop),
                                                       mips::nop};
        std::vector<std::uint8_t> bytes;
        put_words(bytes, 0, trampoline);
        put_words(bytes, fp_area - trampoline_address, {fp_in[0], fp_in[1], fp_in[2], fp_in[3], 0, 0});
        write(trampoline_address, bytes.data(), bytes.size());
        check_uc(uc_emu_start(uc_, trampoline_address, trampoline_stop, 0, 1000000), "run");
        std::uint32_t pc = 0;
        uc_reg_read(uc_, UC_MIPS_REG_PC, &pc);
        ASSERT_EQ(pc, trampoline_stop) << "the emulator stopped early";
    }

    Outcome outcome(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
        Outcome o;
        std::uint32_t v0 = 0, v1 = 0;
        uc_reg_read(uc_, UC_MIPS_REG_V0, &v0);
        uc_reg_read(uc_, UC_MIPS_REG_V1, &v1);
        o.v0 = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v0)));
        o.v1 = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v1)));
        const auto f = read(fp_area + 16, 8);
        const std::uint32_t f0 =
            (std::uint32_t{f[0]} << 24) | (std::uint32_t{f[1]} << 16) | (std::uint32_t{f[2]} << 8) | f[3];
        const std::uint32_t f1 =
            (std::uint32_t{f[4]} << 24) | (std::uint32_t{f[5]} << 16) | (std::uint32_t{f[6]} << 8) | f[7];
        o.f0 = f0;
        o.d0 = (std::uint64_t{f1} << 32) | f0;
        for (const auto& [at, size] : ranges) {
            const auto bytes = read(at, size);
            o.data.insert(o.data.end(), bytes.begin(), bytes.end());
        }
        return o;
    }

private:
    uc_engine* uc_ = nullptr;
};

// Calls through a register find their callee here, as the runtime's lookup would.
std::map<std::uint32_t, TranslatedFunction>& translated_by_vram() {
    static std::map<std::uint32_t, TranslatedFunction> functions;
    return functions;
}
TranslatedFunction lookup_translated(std::uint32_t vram) {
    auto it = translated_by_vram().find(vram);
    return it == translated_by_vram().end() ? &record_callee : it->second;
}

struct MipsCase {
    std::string name;
    std::string function;
    Args args;
    std::vector<std::uint32_t> words; // placed at data_area
    // Set when the architecture leaves the result undefined: the translation is checked against
    // this v0 alone.
    std::optional<std::uint64_t> defined_v0;
    std::string a0_function; // when set, a0 holds this function's address
};

std::ostream& operator<<(std::ostream& os, const MipsCase& c) { return os << c.name; }

Args with_a(std::uint32_t a0, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
    Args a;
    a.a0 = a0;
    a.a1 = a1;
    a.a2 = a2;
    return a;
}
Args with_floats(float f12, float f14, float a2_bits) {
    Args a;
    a.f12 = f12;
    a.f14 = f14;
    std::memcpy(&a.a2, &a2_bits, 4);
    return a;
}
Args with_double(double d12) {
    Args a;
    a.d12 = d12;
    return a;
}
Args with_float_and_int(float f12, std::uint32_t a1) {
    Args a;
    a.f12 = f12;
    a.a1 = a1;
    return a;
}
std::uint32_t bits(int v) { return static_cast<std::uint32_t>(v); }

const std::vector<std::uint32_t> some_words = {5, 0xFFFFFFFFu, 0x7FFFFFFFu, 12, 0x80000000u,
                                               3, 0x12345678u, 0xCAFEBABEu, 0,  9};

std::vector<MipsCase> mips_cases() {
    std::vector<MipsCase> cases = {
        {"sum_of_ten_words", "sum_words", with_a(data_area, 10), some_words, {}},
        {"sum_of_no_words", "sum_words", with_a(data_area, 0), some_words, {}},
        {"byte_copy", "copy_bytes", with_a(data_area + 0x41, data_area + 3, 23), some_words, {}},
        {"unaligned_load", "load_unaligned", with_a(data_area + 5), some_words, {}},
        {"aligned_load", "load_unaligned", with_a(data_area + 8), some_words, {}},
        {"unaligned_store", "store_unaligned", with_a(data_area + 0x23, 0xA1B2C3D4u), some_words, {}},
        {"divide_negative", "divide", with_a(bits(-7), 2), {}, {}},
        {"divide_int_min_by_minus_1", "divide", with_a(0x80000000u, bits(-1)), {}, {}},
        {"remainder_negative", "remainder_of", with_a(bits(-7), 3), {}, {}},
        {"divide_unsigned_large", "divide_unsigned", with_a(0xFFFFFFF0u, 7), {}, {}},
        {"divide_by_zero", "divide", with_a(5, 0), {}, 0xFFFFFFFFFFFFFFFFull},
        {"remainder_by_zero", "remainder_of", with_a(5, 0), {}, 5},
        {"divide_unsigned_by_zero", "divide_unsigned", with_a(5, 0), {}, 0xFFFFFFFFFFFFFFFFull},
        {"multiply_64_bit", "multiply_wide", with_a(0x12345678u, 0x9ABCDEF0u, 0xFEDCBA98u), {}, {}},
        {"multiply_halves", "multiply_halves", with_a(0xFFFFFFFFu, 0xFFFFFFFEu), {}, {}},
        {"shifts_of_negative", "shifts", with_a(bits(-123456), 5), {}, {}},
        {"shifts_by_31", "shifts", with_a(0x80000001u, 30), {}, {}},
        {"compare_minus_1_and_1", "compare", with_a(bits(-1), 1), {}, {}},
        {"compare_equal", "compare", with_a(7, 7), {}, {}},
        {"float_multiply_add", "multiply_add", with_floats(1.5f, -2.25f, 10.125f), {}, {}},
        {"double_polynomial", "polynomial", with_double(-3.75), {}, {}},
        {"float_to_int_negative", "float_to_int", with_float_and_int(-2.75f, 0), {}, {}},
        {"int_to_float", "int_to_float", with_a(bits(-16777217)), {}, {}},
        {"float_over_int", "mixed", with_float_and_int(7.0f, 2), {}, {}},
        {"intra_mod_calls", "calls_helper", with_a(11, bits(-4)), {}, {}},
        {"call_through_a_register", "call_through", with_a(0, 8), {}, {}, "helper"},
        {"counter_in_the_data_section", "bump", with_a(41), {}, {}},
        {"insertion_sort", "sort_words", with_a(data_area, 10), some_words, {}},
    };
    for (int x = -1; x <= 7; ++x)
        cases.push_back({"switch_case_" + std::to_string(x + 1), "classify", with_a(bits(x), 1000), {}, {}, {}});
    return cases;
}

class MipsFunctions : public LiveTest, public ::testing::WithParamInterface<MipsCase> {
protected:
    // Loads every mod section and the case's words into both memories.
    void load(Emulator& emulator, const std::vector<std::uint32_t>& words) {
        const Context& mod = mips_mod();
        for (std::size_t s = 0; s < mod.sections.size(); ++s) {
            const CodeSection& section = mod.sections[s];
            local_addresses.at(s) = static_cast<std::int32_t>(section.vram);
            std::vector<std::uint8_t> bytes(section.byte_size + section.zero_fill_size, 0);
            std::memcpy(bytes.data(), mod.image_bytes.data() + section.file_offset, section.byte_size);
            place(emulator, section.vram, bytes);
        }
        std::vector<std::uint8_t> bytes(data_area_size, 0);
        put_words(bytes, 0, words);
        place(emulator, data_area, bytes);
    }
    void place(Emulator& emulator, std::uint32_t vram, const std::vector<std::uint8_t>& bytes) {
        emulator.write(vram, bytes.data(), bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) quarn::store_u8(rdram, vram + i, bytes[i]);
    }

    Outcome translated_outcome(const ::harness::Result& r,
                               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
        Outcome o{r.v0, r.v1, 0, 0, {}};
        std::memcpy(&o.f0, &r.f0, 4);
        std::memcpy(&o.d0, &r.d0, 8);
        for (const auto& [at, size] : ranges) {
            for (std::uint32_t i = 0; i < size; ++i) o.data.push_back(quarn::load_u8(rdram, at + i));
        }
        return o;
    }
};

TEST_P(MipsFunctions, MatchTheEmulator) {
    const MipsCase& c = GetParam();
    const Context& mod = mips_mod();
    ASSERT_FALSE(mod.functions.empty());

    Emulator emulator;
    load(emulator, c.words);
    inputs.get_function = &lookup_translated;
    const LiveGeneratorOutput out = compile(mod);
    ASSERT_TRUE(out.good);
    translated_by_vram().clear();
    std::size_t index = mod.functions.size();
    for (std::size_t i = 0; i < mod.functions.size(); ++i) {
        translated_by_vram()[mod.functions[i].vram] = out.functions[i];
        if (mod.functions[i].name == c.function) index = i;
    }
    ASSERT_LT(index, mod.functions.size()) << c.function;

    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {{data_area, data_area_size}};
    for (const CodeSection& s : mod.sections) ranges.push_back({s.vram, s.byte_size + s.zero_fill_size});

    Args args = c.args;
    if (!c.a0_function.empty()) args.a0 = function_address(c.a0_function);
    const ::harness::Result r = call(out.functions[index], args);
    const Outcome ours = translated_outcome(r, ranges);
    if (c.defined_v0) {
        EXPECT_EQ(ours.v0, *c.defined_v0);
        return;
    }
    ASSERT_NO_FATAL_FAILURE(emulator.run(mod.functions[index].vram, args));
    const Outcome theirs = emulator.outcome(ranges);
    EXPECT_EQ(ours.v0, theirs.v0);
    EXPECT_EQ(ours.v1, theirs.v1);
    EXPECT_EQ(ours.f0, theirs.f0);
    EXPECT_EQ(ours.d0, theirs.d0);
    EXPECT_EQ(ours.data, theirs.data);
}

TEST(MipsMod, KeepsItsSectionsFunctionsAndRelocations) {
    const Context& mod = mips_mod();
    ASSERT_EQ(mod.sections.size(), 2u); // code, then read-only data, data and bss
    EXPECT_EQ(mod.functions.size(), 22u);
    // Code: HI16/LO16 to the data section and 26-bit calls; data: the switch table's words.
    std::set<std::uint8_t> code_kinds, data_kinds;
    for (const Relocation& r : mod.sections[0].relocs) code_kinds.insert(r.kind);
    for (const Relocation& r : mod.sections[1].relocs) data_kinds.insert(r.kind);
    EXPECT_EQ(code_kinds, (std::set<std::uint8_t>{reloc_mips_26, reloc_mips_hi16, reloc_mips_lo16}));
    EXPECT_EQ(data_kinds, std::set<std::uint8_t>{reloc_mips_32});
}

INSTANTIATE_TEST_SUITE_P(Cases, MipsFunctions, ::testing::ValuesIn(mips_cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace N64Quarn::test
