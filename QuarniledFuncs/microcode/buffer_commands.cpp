// The set-up commands: segments, buffers and byte count, envelope parameters, the loop state
// address, the codebook, DMA of sample data, clearing and copying buffers, and interleaving.

#include "commands.h"

namespace quarniled::microcode {

namespace {
// Zero-extends a 16-bit field, so a stored count of 0x8000 or more stays a large positive length.
std::uint32_t param(const Dmem& m, std::uint32_t field) { return m.u16(field); }
} // namespace

void cmd_clear_buffer(Task& t, std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t a = buffer_address(w0 & 0xFFFF);
    const std::uint32_t n = w1 & 0xFFFF;
    const Vec zero{};
    // The byte count rounds up to whole 16-byte blocks: n = 20 clears 32 bytes, n = 0 clears none.
    for (std::uint32_t k = 0; k < (n + 15) / 16; ++k) write_block(t.dmem, a + 16 * k, zero);
}

void cmd_load_buffer(Task& t, std::uint32_t, std::uint32_t w1) {
    const std::uint32_t count = param(t.dmem, dmem_at::count);
    if (count == 0) return;
    // The transfer ignores the low three bits of the RDRAM address but copies exactly count bytes,
    // without rounding.
    dma_to_dmem(t, param(t.dmem, dmem_at::in), segmented(t.dmem, w1), count);
}

void cmd_save_buffer(Task& t, std::uint32_t, std::uint32_t w1) {
    const std::uint32_t count = param(t.dmem, dmem_at::count);
    if (count == 0) return;
    dma_to_rdram(t, param(t.dmem, dmem_at::out), segmented(t.dmem, w1), count);
}

// The top byte of w1 picks the table word and the low 24 bits are its base: 0x02123456 stores
// 0x123456 at segments + 8. The command walk zeroes only entry 0 at task start; the others keep
// what the DMEM image held.
void cmd_segment(Task& t, std::uint32_t, std::uint32_t w1) {
    t.dmem.set_u32(dmem_at::segments + 4 * (w1 >> 24), w1 & 0xFFFFFF);
}

void cmd_set_buffers(Task& t, std::uint32_t w0, std::uint32_t w1) {
    Dmem& m = t.dmem;
    // Buffer positions are stored with the sample area's offset already added, modulo 65536, so
    // later commands use these fields directly as DMEM addresses. The count gets no offset.
    const auto offset = [](std::uint32_t v) { return static_cast<std::uint16_t>(v + dmem_at::samples); };
    if (command_flags(w0) & flag_aux) {
        m.set_u16(dmem_at::dry_right, offset(w0 & 0xFFFF));
        m.set_u16(dmem_at::wet_left, offset(w1 >> 16));
        m.set_u16(dmem_at::wet_right, offset(w1 & 0xFFFF));
    } else {
        m.set_u16(dmem_at::in, offset(w0 & 0xFFFF));
        m.set_u16(dmem_at::out, offset(w1 >> 16));
        m.set_u16(dmem_at::count, static_cast<std::uint16_t>(w1));
    }
}

void cmd_set_volume(Task& t, std::uint32_t w0, std::uint32_t w1) {
    Dmem& m = t.dmem;
    const std::uint32_t flags = command_flags(w0);
    const auto v = static_cast<std::uint16_t>(w0);
    // Flags are tested in priority order: 0x08 sets both gains whatever else is set, then 0x06
    // sets the left volume, 0x04 the right volume, 0x02 the left target and rate, and 0 the right
    // pair. The envelope mix reads these fields only on an init call; a continued call takes its
    // parameters from its state block.
    if (flags & flag_aux) {
        m.set_u16(dmem_at::dry_gain, v);
        m.set_u16(dmem_at::wet_gain, static_cast<std::uint16_t>(w1));
    } else if (flags & 0x04) {
        m.set_u16((flags & 0x02) ? dmem_at::left_volume : dmem_at::right_volume, v);
    } else if (flags & 0x02) {
        m.set_u16(dmem_at::left_target, v);
        m.set_u32(dmem_at::left_rate, w1);
    } else {
        m.set_u16(dmem_at::right_target, v);
        m.set_u32(dmem_at::right_rate, w1);
    }
}

void cmd_move_buffer(Task& t, std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t source = buffer_address(w0 & 0xFFFF);
    const std::uint32_t destination = buffer_address(w1 >> 16);
    const std::uint32_t n = w1 & 0xFFFF;
    // Each block is read whole before it is written, in ascending order: a move to a slightly
    // higher address smears the data forward in 16-byte steps, as the microcode's copy does.
    for (std::uint32_t k = 0; k < (n + 15) / 16; ++k) {
        Vec block;
        read_block(t.dmem, source + 16 * k, block);
        write_block(t.dmem, destination + 16 * k, block);
    }
}

void cmd_load_codebook(Task& t, std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t n = w0 & 0xFFFF;
    if (n == 0) return;
    // The length comes from the command itself, not from the count field that sample loads use.
    dma_to_dmem(t, dmem_at::codebook, segmented(t.dmem, w1), n);
}

void cmd_interleave(Task& t, std::uint32_t, std::uint32_t w1) {
    Dmem& m = t.dmem;
    const std::uint32_t count = param(m, dmem_at::count);
    if (count == 0) return;
    const std::uint32_t left = buffer_address(w1 >> 16);
    const std::uint32_t right = buffer_address(w1 & 0xFFFF);
    const std::uint32_t out = param(m, dmem_at::out);
    // These refer to the task's registers rather than locals, so whatever a load leaves unchanged
    // in them carries over from the previous group or command.
    Vec& l = t.vregs.interleave_left;
    Vec& r = t.vregs.interleave_right;
    for (std::uint32_t g = 0; g < (count + 15) / 16; ++g) {
        load_vector(m, left + 16 * g, l);
        load_vector(m, right + 16 * g, r);
        Vec lo, hi;
        for (int k = 0; k < 4; ++k) {
            lo.e[2 * k] = l.e[k];
            lo.e[2 * k + 1] = r.e[k];
            hi.e[2 * k] = l.e[k + 4];
            hi.e[2 * k + 1] = r.e[k + 4];
        }
        // Each group turns 16 bytes per side into 32, so count = 20 reads 32 bytes from each input
        // and writes 64. With out equal to left, the first group's output would overwrite left's
        // second group before it is read.
        write_block(m, out + 32 * g, lo);
        write_block(m, out + 32 * g + 16, hi);
    }
}

void cmd_set_loop(Task& t, std::uint32_t, std::uint32_t w1) {
    // The segment is resolved now, so a later segment change does not move the stored loop
    // address.
    t.dmem.set_u32(dmem_at::loop_state, segmented(t.dmem, w1));
}

} // namespace quarniled::microcode
