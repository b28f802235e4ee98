// The game's save files on the controller pak: write, read back with its checksum and header
// copies, delete, room check and listing, each pak call under the controller lock.
//
// A file: a 32-byte header (checksum word, 11 option bytes, four characters of the slot name),
// the data, and a second copy of the header in the file's last 32 bytes.

#include "boot.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t company_code = 0x5A39;
constexpr std::uint32_t game_code = 0x4E4B5745u; // "NKWE"
constexpr std::uint32_t name_template = 0x800CD188u;
constexpr std::uint32_t pak_record_size = 104;
constexpr std::uint32_t pak_symbols_ascii = 0x800C9504u;
constexpr std::uint32_t header_size = 32;
constexpr std::uint32_t damaged = 6, no_file = 5, directory_full = 8;

std::uint32_t pfs(std::uint32_t port) { return pak_records + pak_record_size * port; }
std::uint32_t file_size(std::uint32_t length) { return ((length + 63) & ~0xFFu) + 256; }

// The checksum: the data bytes unsigned, then header bytes 4 to 18 signed.
std::uint32_t checksum(const std::uint8_t* rdram, std::uint32_t data, std::uint32_t length, std::uint32_t header) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) sum += quarn::load_u8(rdram, data + i);
    for (std::uint32_t i = 4; i <= 18; ++i) {
        sum += static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int8_t>(quarn::load_u8(rdram, header + i))));
    }
    return sum;
}

std::uint32_t read_write(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t port, std::uint32_t file, bool write,
                         std::uint32_t offset, std::uint32_t size, std::uint32_t buffer) {
    boot::ControllerLock lock(rdram, ctx);
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, size);
    frame.set_stack_arg(5, buffer);
    return call_game(rdram, ctx, func_80009910, pfs(port), file, write ? 1 : 0, offset);
}
std::uint32_t file_state(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t port, std::uint32_t file,
                         std::uint32_t state) {
    boot::ControllerLock lock(rdram, ctx);
    return call_game(rdram, ctx, func_80009D40, pfs(port), file, state);
}

// The message of a failed save or load; it waits for A and plays the error sound.
void error_message(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t text) {
    boot::message_screen(rdram, ctx, 0, {{62, text}, {94, 20}});
    do {
        call_game(rdram, ctx, func_80082E5C);
    } while (call_game(rdram, ctx, func_800A3878, 0, 0x8000) == 0x7FFD);
    boot::play_confirmation(rdram, ctx);
    call_game(rdram, ctx, func_80090B88);
}

bool digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

} // namespace

namespace quarniled::boot {

void message_screen(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t later,
                    std::initializer_list<MessageLine> lines) {
    call_game(rdram, ctx, func_80090D00, later);
    for (const MessageLine& line : lines) {
        call_game(rdram, ctx, func_80090BB8, line.y, call_game(rdram, ctx, func_8003EDD4, line.text));
    }
}

void play_confirmation(std::uint8_t* rdram, CpuContext* ctx) {
    constexpr std::uint32_t description = 0x800C9500u;
    if (quarn::load_u32(rdram, description) == 0) {
        quarn::store_u32(rdram, description, call_game(rdram, ctx, func_800AFDEC, 0x3000C));
    }
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, 0);
    call_game(rdram, ctx, func_800AD8D0, 0xFFFFFFFFu, quarn::load_u32(rdram, actor_sounds),
              quarn::load_u32(rdram, description), 0);
}

} // namespace quarniled::boot

// a0 = port, a1 = slot name (9 characters), a2 = extension, a3 = data, sp+16 = length,
// sp+20 = byte for the file number. v0 = 0 or the failing pak code.
void func_800A04E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t port = arg(ctx, 0), name = arg(ctx, 1), extension = arg(ctx, 2), data = arg(ctx, 3);
    const std::uint32_t length = stack_arg(rdram, ctx, 4), number_byte = stack_arg(rdram, ctx, 5);
    StackFrame frame(rdram, ctx, 0xA0);
    const std::uint32_t text = frame.at(0x20), codes = frame.at(0x48), extension_codes = frame.at(0x58);
    const std::uint32_t header = frame.at(0x60), file = frame.at(0x80);

    quarn::store_u8(rdram, name + 3, 0);
    call_game(rdram, ctx, func_8000C0C0, text, name_template, name);
    quarn::store_u8(rdram, name + 3, ' ');
    call_game(rdram, ctx, func_80000B90, codes, text, 16);
    call_game(rdram, ctx, func_80000B90, extension_codes, extension, 4);

    quarn::fill_rdram(rdram, header, 0, header_size);
    call_game(rdram, ctx, func_8003E2D8, header + 4);
    const std::uint32_t size = file_size(length);
    for (std::uint32_t i = 0; i < 4; ++i) {
        quarn::store_u8(rdram, header + 15 + i, quarn::load_u8(rdram, name + (i < 3 ? 4 + i : 8)));
    }
    quarn::store_u32(rdram, header, checksum(rdram, data, length, header));

    std::uint32_t r;
    {
        boot::ControllerLock lock(rdram, ctx);
        StackFrame args(rdram, ctx, 0x20);
        args.set_stack_arg(4, extension_codes);
        args.set_stack_arg(5, size);
        args.set_stack_arg(6, file);
        r = call_game(rdram, ctx, func_80008E80, pfs(port), company_code, game_code, codes);
    }
    const std::uint32_t number = quarn::load_u32(rdram, file);
    if (r == 0) r = read_write(rdram, ctx, port, number, true, 0, header_size, header);
    if (r == 0) r = read_write(rdram, ctx, port, number, true, header_size, length, data);
    if (r == 0) r = read_write(rdram, ctx, port, number, true, size - header_size, header_size, header);
    if (r == 0) {
        quarn::store_u8(rdram, number_byte, static_cast<std::uint8_t>(number));
        boot::ControllerLock lock(rdram, ctx);
        StackFrame args(rdram, ctx, 0x20);
        args.set_stack_arg(4, extension_codes);
        args.set_stack_arg(5, file);
        r = call_game(rdram, ctx, func_80009F80, pfs(port), company_code, game_code, codes);
    }
    if (r != 0) error_message(rdram, ctx, 22);
    set_result(ctx, r);
}

// a0 = port, a1 = file number, a2 = destination, sp+16 = length. v0 = 0, 6 for a missing or
// damaged save, or the pak code.
void func_800A0060_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t port = arg(ctx, 0), number = arg(ctx, 1), destination = arg(ctx, 2);
    const std::uint32_t length = stack_arg(rdram, ctx, 4);
    const std::uint32_t size = file_size(length);
    // The data is read into the frame; a length past the file's layout is refused the same way.
    const std::uint32_t buffer_size = (length + 7) & ~7u;
    StackFrame frame(rdram, ctx, 0x80 + buffer_size);
    const std::uint32_t state = frame.at(0x18), first = frame.at(0x38), second = frame.at(0x58);
    const std::uint32_t data = frame.at(0x80);

    std::uint32_t r = file_state(rdram, ctx, port, number, state);
    if (r == 0) r = read_write(rdram, ctx, port, number, false, 0, header_size, first);
    if (r == 0) r = read_write(rdram, ctx, port, number, false, size - header_size, header_size, second);
    if (r == 0 && quarn::load_u32(rdram, first) != quarn::load_u32(rdram, second)) r = damaged;
    if (r == 0) r = read_write(rdram, ctx, port, number, false, header_size, length, data);
    if (r == 0 && checksum(rdram, data, length, first) != quarn::load_u32(rdram, first)) r = damaged;
    if (r == 0) {
        call_game(rdram, ctx, func_8000C08C, destination, data, length);
        call_game(rdram, ctx, func_8003E3E8, first + 4);
        return set_result(ctx, 0);
    }
    if (r == no_file) r = damaged;
    error_message(rdram, ctx, 23);
    set_result(ctx, r);
}

// a0 = port, a1 = file number: deletes the file; an empty entry counts as done.
void func_800A08B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t port = arg(ctx, 0), number = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t state = frame.at(0x18);
    std::uint32_t r = file_state(rdram, ctx, port, number, state);
    if (r == 0) {
        boot::ControllerLock lock(rdram, ctx);
        StackFrame args(rdram, ctx, 0x20);
        args.set_stack_arg(4, state + 10);
        r = call_game(rdram, ctx, func_80009470, pfs(port), company_code, game_code, state + 14);
    }
    set_result(ctx, r == no_file ? 0 : r);
}

// a0 = port, a1 = word for the free bytes: v0 = 0 when a directory entry is free, 8 when none is.
void func_800A09A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t port = arg(ctx, 0), free = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t state = frame.at(0x18);
    std::uint32_t r;
    {
        boot::ControllerLock lock(rdram, ctx);
        r = call_game(rdram, ctx, func_8000A110, pfs(port), free);
    }
    if (r == 0) {
        for (std::uint32_t n = 0; n < 16; ++n) {
            r = file_state(rdram, ctx, port, n, state);
            if (r == no_file) return set_result(ctx, 0);
            if (r != 0) break;
        }
        if (r == 0) r = directory_full;
    }
    quarn::store_u32(rdram, free, 0);
    set_result(ctx, r);
}

// a0 = port, a1 = file number, a2 = slot-name buffer (10 bytes), a3 = extension buffer (5
// bytes), sp+16 = word for the file size (-1 for an empty entry, 0 for another game's file).
void func_800A0ADC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t port = arg(ctx, 0), number = arg(ctx, 1), name = arg(ctx, 2), extension = arg(ctx, 3);
    const std::uint32_t size_word = stack_arg(rdram, ctx, 4);
    StackFrame frame(rdram, ctx, 0x60);
    const std::uint32_t state = frame.at(0x18), header = frame.at(0x38);
    quarn::store_u8(rdram, name, 0);
    quarn::store_u8(rdram, extension, 0);
    const std::uint32_t r = file_state(rdram, ctx, port, number, state);
    if (r == no_file) {
        quarn::store_u32(rdram, size_word, 0xFFFFFFFFu);
        return set_result(ctx, 0);
    }
    if (r != 0) {
        quarn::store_u32(rdram, size_word, 0);
        return set_result(ctx, r);
    }
    if (quarn::load_u32(rdram, state + 4) != game_code || quarn::load_u16(rdram, state + 8) != company_code) {
        quarn::store_u32(rdram, size_word, 0);
        return set_result(ctx, 0);
    }
    call_game(rdram, ctx, func_800A0D8C, name, state + 14 + 8, 8);
    call_game(rdram, ctx, func_800A0D8C, extension, state + 10, 4);
    quarn::store_u32(rdram, size_word, quarn::load_u32(rdram, state));
    const bool header_read = read_write(rdram, ctx, port, number, false, 0, header_size, header) == 0;
    const auto from_header = [&](std::uint32_t i) -> std::uint8_t {
        const std::uint8_t c = header_read ? quarn::load_u8(rdram, header + i) : ' ';
        return digit(c) ? c : ' ';
    };
    quarn::store_u8(rdram, name + 3, ' ');
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_u8(rdram, name + 4 + i, from_header(15 + i));
    quarn::store_u8(rdram, name + 7, '.');
    quarn::store_u8(rdram, name + 8, from_header(18));
    quarn::store_u8(rdram, name + 9, 0);
    set_result(ctx, 0);
}

// a0 = destination, a1 = pak codes, a2 = most characters: ASCII, then zeros to the count.
void func_800A0D8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0), codes = arg(ctx, 1), count = arg(ctx, 2);
    std::uint32_t i = 0;
    for (; i < count; ++i) {
        const std::uint8_t c = quarn::load_u8(rdram, codes + i);
        if (c == 0) break;
        std::uint8_t ascii = ' ';
        if (c >= 0x10 && c <= 0x19) {
            ascii = static_cast<std::uint8_t>('0' + c - 0x10);
        } else if (c >= 0x1A && c <= 0x33) {
            ascii = static_cast<std::uint8_t>('A' + c - 0x1A);
        } else if (c >= 0x34 && c <= 0x41) {
            ascii = quarn::load_u8(rdram, pak_symbols_ascii + c - 0x34);
        }
        quarn::store_u8(rdram, destination + i, ascii);
    }
    quarn::store_u8(rdram, destination + i, 0);
    for (std::uint32_t j = i + 1; j < count; ++j) quarn::store_u8(rdram, destination + j, 0);
}
