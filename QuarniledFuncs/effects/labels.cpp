// The screen text labels that scripts put up: the table of 50 labels, the script operations on
// it, the layout of a label's text with its markup (/L: new line, /C: centring, /On: glyph bank
// and colour) and the drawing of the text glyph by glyph as screen sprites.

#include "particles.h"

#include "quarniled/port_hooks.h"

#include <functional>

using namespace quarniled::effects::particles;

namespace {

inline constexpr std::uint32_t labels = 0x800E5598u, label_size = 28, label_count = 50;
// Opacity, cleared, pulse and flags are four bytes of one word, which func_800C24C0_body clears
// with a single store; moving one of them would break that.
inline constexpr std::uint32_t l_text = 0x00, l_x = 0x04, l_y = 0x08, l_size = 0x0C, l_opacity = 0x10, l_cleared = 0x11,
                               l_pulse = 0x12, l_flags = 0x13, l_highlight = 0x14, l_colour = 0x18;
// The flags share one byte. Starting a fade through func_800C261C_body replaces the whole byte, so
// highlight, panel and colour have to be set after the fade.
inline constexpr std::uint8_t fading_in = 0x01, fading_out = 0x02, highlighted = 0x04, panel = 0x08, coloured = 0x10;
inline constexpr std::uint32_t replacement_text = 0x800CDA14u;
// The longest text a label may hold; a text without its zero within this is taken to end here.
inline constexpr std::uint32_t longest_text = 0x10000;

std::uint32_t label(std::uint32_t i) { return labels + label_size * i; }
std::uint8_t byte(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }
void set_byte(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) {
    quarn::store_u8(rdram, a, static_cast<std::uint8_t>(v));
}
std::int32_t trunc(float v) { return quarniled::to_s32(v, quarniled::FloatRounding::toward_zero); }
// The low byte of a float converted to an unsigned integer, as the game's conversion gives it.
std::uint32_t low_byte(float v) {
    // Going through 64 bits lets negative and large values wrap instead of being clamped: 300.0
    // gives 44 and -1.0 gives 255.
    return static_cast<std::uint32_t>(quarniled::to_s64(v, quarniled::FloatRounding::toward_zero)) & 0xFF;
}
char upper(std::uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c); }

void set_colour(std::uint8_t* rdram, int which) {
    static constexpr std::uint8_t colours[3][3] = {{0x6E, 0xBE, 0xFF}, {0xFA, 0x46, 0x46}, {0xFF, 0xFF, 0x78}};
    // The argument indexes the table directly and must be 0, 1 or 2.
    for (std::uint32_t k = 0; k < 3; ++k) set_byte(rdram, kind9_colour + k, colours[which][k]);
}

struct Metrics {
    std::int32_t advance, width, line, height;
};
// Everything is linear around size 15, which gives advance and width 32, line step 46 and height
// 38. Size 13 gives 28, 28, 38 and 33. The pen advance and the glyph width are the same number.
Metrics metrics(float size) {
    const float s = size - 15.0f;
    const std::int32_t a = trunc(2.0f * s + 32.0f);
    return {a, a, trunc(4.0f * s + 46.0f), trunc(2.5f * s + 38.0f)};
}

// Width of the line starting at `text`: a markup code adds nothing; the line ends at a new-line
// code or the end of the text.
std::int32_t line_width(const std::uint8_t* rdram, std::uint32_t text, std::int32_t advance) {
    std::int32_t w = 0;
    for (std::uint32_t i = 0; i < longest_text;) {
        const std::uint8_t c = byte(rdram, text + i);
        if (c == 0) break;
        if (c == '/') {
            const char code = upper(byte(rdram, text + i + 1));
            // A new-line code ends the line with or without its colon, and so does a slash that is
            // the last character.
            if (code == 'L' || code == 0) break;
            i += 2;
            if (code == 'O') {
                while (i < longest_text && byte(rdram, text + i) != 0 && byte(rdram, text + i) != ':') ++i;
                if (byte(rdram, text + i) == ':') ++i;
            } else if (code == 'C' && byte(rdram, text + i) == ':') {
                ++i;
            }
            continue;
        }
        // A space takes six tenths of the advance, cut to a whole number, exactly as in walk; the
        // two must agree or centred lines drift. With advance 32, the text AB C is 3 * 32 + 19 =
        // 115 wide.
        w += c == ' ' ? trunc(static_cast<float>(advance) * 0.6f) : advance;
        ++i;
    }
    return w;
}
std::int32_t centred(const std::uint8_t* rdram, std::uint32_t text, std::int32_t advance) {
    return (1000 - line_width(rdram, text, advance)) >> 1;
}

// The pen walk over a label's text shared by the drawing and the panel box.
struct Walk {
    // Each callback may be left empty, and walk then skips it; the panel box, for example, sets no
    // colour callback.
    std::function<void(std::uint32_t glyph, float x, float y, char c, std::int32_t number, std::int32_t bank)> glyph;
    std::function<void(float x, float y)> line; // a new line starts at (x, y)
    std::function<void(int)> colour;            // a colour code: 0, 1 or 2
};

void walk(const std::uint8_t* rdram, std::uint32_t l, const Metrics& m, const Walk& w) {
    const std::uint32_t text = quarn::load_u32(rdram, l + l_text);
    const float left = quarn::load_f32(rdram, l + l_x);
    float x = left, y = quarn::load_f32(rdram, l + l_y);
    // Glyph numbers start at 1 and count spaces but not markup, so in A B the letter B is number
    // 3. The highlight set through field 5 uses this numbering. The bank is added to glyph indices
    // until the next /O code changes it.
    std::int32_t g = 1, bank = 0;
    bool centring = false;
    for (std::uint32_t i = 0; i < longest_text;) {
        const char c = upper(byte(rdram, text + i));
        if (c == 0) return;
        if (c == ' ') {
            x += static_cast<float>(trunc(static_cast<float>(m.advance) * 0.6f));
            ++g;
            ++i;
            continue;
        }
        if (c == '/') {
            const char code = upper(byte(rdram, text + i + 1));
            const bool colon = byte(rdram, text + i + 2) == ':';
            if (code == 'L') {
                // Unlike in line_width, the colon is required here, and the text ends without it.
                if (!colon) return;
                // The index moves past the code first, because centring measures the line that
                // starts at the new position.
                i += 3;
                y += static_cast<float>(m.line);
                x = centring ? static_cast<float>(centred(rdram, text + i, m.advance)) : left;
                if (w.line) w.line(x, y);
                continue;
            }
            if (code == 'C') {
                // The code is a toggle. Switching it on recentres the pen at once; switching it
                // off leaves the pen where it is and takes effect at the next new line, which
                // starts at the label's own x.
                centring = !centring;
                if (!colon) return;
                i += 3;
                if (centring) x = static_cast<float>(centred(rdram, text + i, m.advance));
                continue;
            }
            if (code == 'O') {
                std::int32_t n = 0;
                i += 2;
                // Reads the decimal number up to the colon, so /O200: gives 200. If the text or
                // the length limit ends before a colon, the walk stops.
                for (;; ++i) {
                    const std::uint8_t d = i < longest_text ? byte(rdram, text + i) : 0;
                    if (d == 0) return;
                    if (d == ':') break;
                    n = 10 * n + (d - '0');
                }
                ++i;
                bank = n;
                // Numbers other than these four change the bank but leave the colour as it was.
                if (w.colour) {
                    if (n == 0 || n == 600)
                        w.colour(0);
                    else if (n == 200)
                        w.colour(1);
                    else if (n == 400)
                        w.colour(2);
                }
                continue;
            }
            if (code == 0) return;
            i += 2; // an unknown code letter is skipped
            continue;
        }
        // The unsigned form is needed because char may be signed, and codes from 0xA1 up would
        // then compare as negative. The letter A gives 0x41 - 0x20 = 33, or 233 in bank 200, while
        // 0xC0 gives 0x80 = 128.
        const auto u = static_cast<std::uint8_t>(c);
        const std::int32_t index = (u < 0xA1 ? u - 0x20 : u - 0x40) + bank;
        if (w.glyph) w.glyph(static_cast<std::uint32_t>(index), x, y, c, g, bank);
        ++g;
        x += static_cast<float>(m.advance);
        ++i;
    }
}

void draw_level(std::uint8_t* rdram, CpuContext* ctx, float level) {
    quarn::set_fpr_f32(ctx, 12, level);
    func_800918BC(rdram, ctx);
}

void draw_text(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t context, std::uint32_t l) {
    set_byte(rdram, kind9_enabled, 1);
    const std::uint8_t flags = byte(rdram, l + l_flags), mode = byte(rdram, l + l_colour);
    // Only the values 2 and 3 pick another starting colour, entries 1 and 2 of the table. A colour
    // code in the text can still change it later.
    set_colour(rdram, (flags & coloured) != 0 && (mode == 2 || mode == 3) ? mode - 1 : 0);
    float pulse = 0.0f;
    if (byte(rdram, l + l_pulse) != 0) {
        const float t = quarn::load_f32(rdram, now_word);
        pulse = 7.0f * sine_entry(rdram, trunc(t * 5.0f * 20.371832f) + 32);
    }
    const Metrics m = metrics(quarn::load_f32(rdram, l + l_size));
    const float opacity = static_cast<float>(byte(rdram, l + l_opacity));
    draw_level(rdram, ctx, opacity);
    const bool one_lit = (flags & highlighted) != 0;
    const std::int32_t lit = static_cast<std::int32_t>(quarn::load_u32(rdram, l + l_highlight));
    Walk w;
    w.colour = [&](int which) { set_colour(rdram, which); };
    w.glyph = [&](std::uint32_t index, float x, float y, char c, std::int32_t number, std::int32_t bank) {
        set_arg(ctx, 0, index);
        func_80097398(rdram, ctx);
        const std::uint32_t glyph = result(ctx);
        // A glyph that is not available leaves a gap, since walk moves the pen on regardless.
        if (glyph == 0) return;
        if (bank >= 800) set_byte(rdram, kind9_enabled, 0);
        float p = pulse;
        // With a highlight, the chosen glyph is drawn at half opacity and is the only one to
        // pulse; the others keep full opacity and stand still. The level is set again for each
        // glyph because the previous one may have changed it. Without a highlight the whole text
        // pulses together.
        if (one_lit) {
            const bool this_one = number == lit;
            draw_level(rdram, ctx, this_one ? opacity * 0.5f : opacity);
            p = this_one ? pulse : 0.0f;
        }
        // These marks are moved within the line by parts of the glyph height: at height 38 a full
        // stop goes down 9, a comma down 19 and an apostrophe up 9.
        const float yy = c == '.'    ? y + static_cast<float>(m.height >> 2)
                         : c == ','  ? y + static_cast<float>(m.height >> 1)
                         : c == '\'' ? y - static_cast<float>(m.height >> 2)
                                     : y;
        StackFrame frame(rdram, ctx, 0x20);
        set_arg(ctx, 0, context);
        // Label coordinates are turned into the drawing call's units by a factor of 0.1, so x =
        // 442 becomes 44.2. The pulse is taken from the top edge and added to the bottom, which
        // stretches the glyph about its middle.
        set_float_arg(ctx, 1, 0.1f * x);
        set_float_arg(ctx, 2, 0.1f * (yy - p));
        set_float_arg(ctx, 3, 0.1f * (x + static_cast<float>(m.width)));
        frame.set_stack_float_arg(4, 0.1f * (yy + static_cast<float>(m.height) + p));
        frame.set_stack_arg(5, glyph);
        func_80096EAC(rdram, ctx);
        // func_800C2844_body sets this byte to 1 before it goes through the labels, so it keeps
        // that value only up to the first glyph drawn. The next line undoes the switch-off made
        // for banks from 800 up.
        set_byte(rdram, 0x800C8E65u, 0);
        set_byte(rdram, kind9_enabled, 1);
    };
    walk(rdram, l, m, w);
}

void panel_box(const std::uint8_t* rdram, std::uint32_t l, float min[2], float max[2]) {
    const Metrics m = metrics(quarn::load_f32(rdram, l + l_size));
    min[0] = max[0] = quarn::load_f32(rdram, l + l_x);
    min[1] = max[1] = quarn::load_f32(rdram, l + l_y);
    Walk w;
    w.glyph = [&](std::uint32_t, float x, float, char, std::int32_t, std::int32_t) {
        max[0] = std::max(max[0], x + static_cast<float>(m.advance));
    };
    w.line = [&](float x, float y) {
        // A centred line can start left of the label's x, so new lines may widen the box to the
        // left as well as extend it downwards.
        min[0] = std::min(min[0], x);
        max[1] = std::max(max[1], y + static_cast<float>(m.line));
    };
    walk(rdram, l, m, w);
}

} // namespace

// Clears all labels.
void func_800C24C0_body(std::uint8_t* rdram, CpuContext*) {
    for (std::uint32_t i = 0; i < label_count; ++i) {
        quarn::store_u32(rdram, label(i) + l_text, 0);
        // One word store clears opacity, cleared, pulse and flags together. Position, size and
        // colour keep their old values, which do not matter while the text is 0.
        quarn::store_u32(rdram, label(i) + l_opacity, 0);
        quarn::store_u32(rdram, label(i) + l_highlight, 0);
    }
}

// Labels showing the text a0, which is being replaced, show the stand-in text instead.
void func_800C2528_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t text = arg(ctx, 0);
    // Unused labels hold 0 as their text, so a zero argument would match all of them and give them
    // the replacement text.
    if (text == 0) return;
    for (std::uint32_t i = 0; i < label_count; ++i) {
        if (quarn::load_u32(rdram, label(i) + l_text) != text) continue;
        quarn::store_u32(rdram, label(i) + l_text, replacement_text);
        quarn::store_f32(rdram, label(i) + l_size, 13.0f);
    }
}

// Sets label a0: position and size from a1, text a2, opacity a3 (float bits).
void func_800C2588_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t i = arg(ctx, 0);
    if (i >= label_count) return;
    const std::uint32_t l = label(i);
    quarn::store_u32(rdram, l + l_text, arg(ctx, 2));
    // Copies x, y and size as raw words, so the three floats keep their exact bits.
    for (std::uint32_t k = 0; k < 12; k += 4)
        quarn::store_u32(rdram, l + l_x + k, quarn::load_u32(rdram, arg(ctx, 1) + k));
    set_byte(rdram, l + l_opacity, low_byte(float_arg(ctx, 3)));
    set_byte(rdram, l + l_cleared, 0);
    set_byte(rdram, l + l_pulse, 0);
    // The highlight and colour values are not reset, but clearing the flags makes the drawing
    // ignore them until they are set again.
    set_byte(rdram, l + l_flags, 0);
}

// Sets field a1 of label a0 to the float a2.
void func_800C261C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t i = arg(ctx, 0), field = arg(ctx, 1);
    const float value = float_arg(ctx, 2);
    // Fields above 7 are turned away here, so the default case below handles field 7 alone.
    if (i >= label_count || field > 7) return;
    const std::uint32_t l = label(i);
    const std::uint8_t flags = byte(rdram, l + l_flags);
    switch (field) {
    case 0: set_byte(rdram, l + l_opacity, low_byte(value)); break;
    case 1: set_byte(rdram, l + l_pulse, low_byte(value) != 0 ? 1 : 0); break;
    case 2:
        set_byte(rdram, l + l_flags, fading_in);
        // The drawing loop passes over labels with opacity 0, so a fade in from 0 would never
        // begin; 1 is the smallest value that lets it start.
        if (byte(rdram, l + l_opacity) == 0) set_byte(rdram, l + l_opacity, 1);
        break;
    case 3: set_byte(rdram, l + l_flags, fading_out); break;
    case 4: quarn::store_f32(rdram, l + l_size, value); break;
    case 5: {
        // The value is the glyph number as walk counts it, from 1. Anything that truncates to 0,
        // such as 0.5, turns the highlight off.
        const std::int32_t v = trunc(value);
        if (v == 0) {
            set_byte(rdram, l + l_flags, flags & ~highlighted);
        } else {
            quarn::store_u32(rdram, l + l_highlight, static_cast<std::uint32_t>(v));
            set_byte(rdram, l + l_flags, flags | highlighted);
        }
        break;
    }
    case 6: set_byte(rdram, l + l_flags, value == 1.0f ? flags | panel : flags & ~panel); break;
    default: {
        const std::int32_t v = trunc(value);
        if (v == 0) {
            set_byte(rdram, l + l_colour, 0);
            set_byte(rdram, l + l_flags, flags & ~coloured);
        } else if (v >= 1 && v <= 3) {
            set_byte(rdram, l + l_colour, static_cast<std::uint32_t>(v));
            set_byte(rdram, l + l_flags, flags | coloured);
        }
        break;
    }
    }
}

// Stores the byte a2 at offset a1 of label a0's text; offsets at or past the text's end are
// ignored, so a script cannot write outside the text.
void func_800C2810_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t i = arg(ctx, 0), offset = arg(ctx, 1);
    if (i >= label_count) return;
    const std::uint32_t text = quarn::load_u32(rdram, label(i) + l_text);
    if (text == 0) return;
    std::uint32_t length = 0;
    while (length < longest_text && byte(rdram, text + length) != 0) ++length;
    // For a text of five characters, offsets 0 to 4 are accepted and the closing zero cannot be
    // overwritten. Storing 0 shortens the text: after a zero at offset 2, only offsets 0 and 1 can
    // still be changed.
    if (offset >= length) return;
    set_byte(rdram, text + offset, arg(ctx, 2) & 0xFF);
}

// v0 = the character a0, lower-case letters as upper-case.
void func_800C2A38_body(std::uint8_t*, CpuContext* ctx) {
    set_result(ctx, static_cast<std::uint8_t>(upper(static_cast<std::uint8_t>(arg(ctx, 0)))));
}

// v0 = the width of the line at a0 with the advance a1.
void func_800C2A50_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, static_cast<std::uint32_t>(line_width(rdram, arg(ctx, 0), static_cast<std::int32_t>(arg(ctx, 1)))));
}

// The text metrics of size f12 into the words at a1 (advance), a2 (line step), a3 (glyph width)
// and the fifth argument (glyph height).
void func_800C2B78_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Metrics m = metrics(quarn::fpr_f32(ctx, 12));
    const std::uint32_t height = stack_arg(rdram, ctx, 4);
    quarn::store_u32(rdram, arg(ctx, 1), static_cast<std::uint32_t>(m.advance));
    quarn::store_u32(rdram, arg(ctx, 2), static_cast<std::uint32_t>(m.line));
    quarn::store_u32(rdram, arg(ctx, 3), static_cast<std::uint32_t>(m.width));
    quarn::store_u32(rdram, height, static_cast<std::uint32_t>(m.height));
}

// The box label a0's text covers: minimum corner into a1, maximum into a2.
void func_800C2BF8_body(std::uint8_t* rdram, CpuContext* ctx) {
    float min[2], max[2];
    // The argument is the address of the label, as func_800C2844_body passes it, not an index as
    // in the script operations above. The same holds for func_800C2F48_body.
    panel_box(rdram, arg(ctx, 0), min, max);
    for (std::uint32_t k = 0; k < 2; ++k) {
        quarn::store_f32(rdram, arg(ctx, 1) + 4 * k, min[k]);
        quarn::store_f32(rdram, arg(ctx, 2) + 4 * k, max[k]);
    }
}

// Draws the text of label a1 in context a0.
void func_800C2F48_body(std::uint8_t* rdram, CpuContext* ctx) { draw_text(rdram, ctx, arg(ctx, 0), arg(ctx, 1)); }

// Fades and draws all labels in context a0.
void func_800C2844_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t context = arg(ctx, 0);
    // Stays set for the whole pass over the labels and is cleared again at the end.
    set_byte(rdram, kind9_memo, 1);
    set_byte(rdram, 0x800C8E65u, 1);
    const float dt = quarn::load_f32(rdram, dt_word);
    for (std::uint32_t i = 0; i < label_count; ++i) {
        const std::uint32_t l = label(i);
        const std::uint32_t text = quarn::load_u32(rdram, l + l_text);
        if (byte(rdram, l + l_opacity) == 0 || text == 0) continue;
        // This call comes before the frozen check, so it is made for the text of every visible
        // label, including those that are not drawn this time.
        set_arg(ctx, 0, text);
        func_8003F21C(rdram, ctx);
        // While the world is frozen, labels 0 to 14 go on fading and drawing; labels 15 to 49 do
        // neither and resume later with the opacity they had.
        if (i >= 15 && byte(rdram, world_frozen) != 0) continue;
        const std::uint8_t flags = byte(rdram, l + l_flags);
        const auto opacity = static_cast<float>(byte(rdram, l + l_opacity));
        if ((flags & fading_in) != 0) {
            // Opacity changes by 200 per unit of dt, so dt = 0.05 adds 10. At 250 the sum 260
            // would not fit the byte; 255 is stored and the fade flag is dropped.
            const std::int32_t o = trunc(opacity + 200.0f * dt);
            if (o > 254) {
                set_byte(rdram, l + l_opacity, 255);
                set_byte(rdram, l + l_flags, flags & ~fading_in);
            } else {
                set_byte(rdram, l + l_opacity, static_cast<std::uint32_t>(o));
            }
        } else if ((flags & fading_out) != 0) {
            const std::int32_t o = trunc(opacity - 200.0f * dt);
            // Without this test a negative result would wrap in the byte and the label would flash
            // back to nearly full opacity.
            if (o <= 0) {
                set_byte(rdram, l + l_opacity, 0);
                set_byte(rdram, l + l_flags, flags & ~(fading_in | fading_out));
            } else {
                set_byte(rdram, l + l_opacity, static_cast<std::uint32_t>(o));
            }
        }
        if ((byte(rdram, l + l_flags) & panel) != 0) {
            // The frame provides stack room for the two corners, each a pair of floats, at offsets
            // 0x10 and 0x18. The panel is drawn before the text so that the text lies over it.
            StackFrame frame(rdram, ctx, 0x28);
            const std::uint32_t lo = frame.at(0x10), hi = frame.at(0x18);
            set_arg(ctx, 0, l);
            set_arg(ctx, 1, lo);
            set_arg(ctx, 2, hi);
            func_800C2BF8(rdram, ctx);
            set_arg(ctx, 0, lo);
            set_arg(ctx, 1, hi);
            // The opacity is read again here to include this frame's fade step. The panel gets
            // seven tenths of it, so 255 becomes 178.
            set_arg(ctx, 2, static_cast<std::uint32_t>(trunc(static_cast<float>(byte(rdram, l + l_opacity)) * 0.7f)));
            set_arg(ctx, 3, context);
            func_80094834(rdram, ctx);
        }
        // Labels that are skipped leave the loop body before this point, so each begin is matched
        // by its end.
        quarniled::port::begin_bounds(rdram);
        set_arg(ctx, 0, context);
        set_arg(ctx, 1, l);
        func_800C2F48(rdram, ctx);
        quarniled::port::end_bounds(rdram);
    }
    // Drawing text leaves this byte at 1, so it is switched off once all labels are done.
    set_byte(rdram, kind9_enabled, 0);
    func_8009840C(rdram, ctx);
    set_byte(rdram, kind9_memo, 0);
}
