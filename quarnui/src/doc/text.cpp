// Faces, matching and fallback, and the shaping cache.
#include "text.h"

#include "internal.h"

#include <platform/utf8.h>
#include <quarndoc/core.h>

#include <cstring>
#include <unordered_map>

namespace quarndoc {

// Called by FontState::Engine() when an engine is first needed and none is installed.
std::unique_ptr<FontEngine> CreateFreeTypeFontEngine();

namespace {

// A face's number outside the engine is its index in FontState::faces; engine_face is the engine's
// own handle and is passed to nothing else. Faces are only appended, so an index holds until
// ResetFonts.
struct LoadedFace {
    int engine_face = -1;
    String family; // lower case
    bool italic = false;
    int weight = 400;
    bool fallback = false;
};

// All that the shaped result depends on, given the loaded faces. The text is an owned copy, since
// the caller's view may not outlive the cache entry.
struct ShapeKey {
    String text;
    int face;
    float px_size;
    float letter_spacing;
    friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};

struct ShapeKeyHash {
    size_t operator()(const ShapeKey& k) const {
        size_t h = std::hash<std::string_view>()(k.text);
        uint32_t bits[2];
        std::memcpy(&bits[0], &k.px_size, 4);
        std::memcpy(&bits[1], &k.letter_spacing, 4);
        h ^= (size_t(k.face) * 0x9E3779B97F4A7C15ull) + (size_t(bits[0]) << 1) + (size_t(bits[1]) << 17);
        return h;
    }
};

// The cache is dropped whole when it grows past this many entries; the UI's text is far smaller.
constexpr size_t kMaxCachedTexts = 50000;

// The installed engine is borrowed and must outlive its use here, while the FreeType one is owned.
// Fallbacks are indices into faces, in load order, which is also the order they are tried in.
struct FontState {
    FontEngine* installed = nullptr;
    std::unique_ptr<FontEngine> freetype;
    std::vector<LoadedFace> faces;
    std::vector<int> fallbacks;
    std::unordered_map<ShapeKey, std::shared_ptr<const ShapedText>, ShapeKeyHash> shaped;
    std::unordered_map<uint64_t, FontMetrics> metrics;
    long shaping_calls = 0;

    FontEngine* Engine() {
        if (installed) return installed;
        if (!freetype) freetype = CreateFreeTypeFontEngine();
        return freetype.get();
    }
};

FontState& Fonts() {
    static FontState state;
    return state;
}

// Changes ASCII letters alone, whatever the locale, so the bytes of multibyte characters stay
// intact.
String Lower(std::string_view s) {
    String out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
    return s;
}

} // namespace

void SetFontEngine(FontEngine* engine) {
    FontState& f = Fonts();
    if (f.installed == engine) return;
    // Must run before the assignment: it releases the faces through the engine still installed,
    // and their handles would mean nothing to the new one.
    ResetFonts();
    f.installed = engine;
}

FontEngine* GetFontEngine() { return Fonts().Engine(); }

// On failure the error is logged and no state changes. With FontWeight::Auto the weight found in
// the file is used; any other value overrides it.
bool LoadFontFace(const String& file_path, bool fallback_face, FontWeight weight) {
    FontState& f = Fonts();
    FontFaceDescription description;
    String error;
    int engine_face = f.Engine()->LoadFace(file_path, description, error);
    if (engine_face < 0) {
        Log(LogType::Error, "cannot load font face '" + file_path + "': " + error);
        return false;
    }
    LoadedFace face;
    face.engine_face = engine_face;
    face.family = Lower(description.family);
    face.italic = description.italic;
    face.weight = weight == FontWeight::Auto ? description.weight : int(weight);
    face.fallback = fallback_face;
    f.faces.push_back(face);
    if (fallback_face) f.fallbacks.push_back(int(f.faces.size()) - 1);
    // A new face can change any text's shaping and every match: everything is laid out again.
    f.shaped.clear();
    for (auto& context : Lib().contexts) context->MarkAllDirty();
    return true;
}

// Returns an index into faces, or -1 when none is loaded. The family is settled first, and style
// and weight then choose within it, so a loaded family wins even without the wanted style.
int MatchFontFace(std::string_view family_list, bool italic, int weight) {
    FontState& f = Fonts();
    if (f.faces.empty()) return -1;
    // The first family of a comma list that is loaded.
    String family;
    bool found = false;
    size_t pos = 0;
    // The <= gives an empty list one pass. After the last name pos is size + 1, which ends the
    // loop.
    while (!found && pos <= family_list.size()) {
        size_t comma = family_list.find(',', pos);
        if (comma == std::string_view::npos) comma = family_list.size();
        family = Lower(Trim(family_list.substr(pos, comma - pos)));
        for (const LoadedFace& face : f.faces)
            if (face.family == family) found = true;
        pos = comma + 1;
    }
    // With no listed family loaded, takes that of the first fallback face, or else of the first
    // face loaded.
    if (!found) family = f.faces[size_t(f.fallbacks.empty() ? 0 : f.fallbacks.front())].family;

    int best = -1;
    // For a wanted 500, a 400 face scores 100 * 2 + 1 = 201 and a 600 face 200, so 600 wins. The
    // 100000 for the wrong style outweighs any usual weight difference.
    auto score = [&](const LoadedFace& face) {
        // Style first, then the distance in weight; a heavier face wins a tie.
        int distance = std::abs(face.weight - weight) * 2 + (face.weight < weight ? 1 : 0);
        return (face.italic != italic ? 100000 : 0) + distance;
    };
    for (size_t i = 0; i < f.faces.size(); ++i) {
        if (f.faces[i].family != family) continue;
        // The strict comparison keeps the face loaded first when scores are equal.
        if (best < 0 || score(f.faces[i]) < score(f.faces[size_t(best)])) best = int(i);
    }
    return best;
}

FontMetrics GetFontMetrics(int face, float px_size) {
    FontState& f = Fonts();
    if (face < 0 || size_t(face) >= f.faces.size()) return {};
    uint32_t bits;
    std::memcpy(&bits, &px_size, 4);
    // The face fills the upper 32 bits and the exact bits of the size the lower, so no two pairs
    // share a key.
    uint64_t key = (uint64_t(uint32_t(face)) << 32) | bits;
    auto it = f.metrics.find(key);
    if (it != f.metrics.end()) return it->second;
    FontMetrics m = f.Engine()->GetMetrics(f.faces[size_t(face)].engine_face, px_size);
    f.metrics.emplace(key, m);
    return m;
}

// Splits the text into runs of one face each, shapes them in text order and caches the whole. An
// unknown face, empty text or unusable size gives a shared empty result.
std::shared_ptr<const ShapedText> ShapeText(std::string_view utf8, int face, float px_size, float letter_spacing) {
    FontState& f = Fonts();
    static const std::shared_ptr<const ShapedText> empty = std::make_shared<ShapedText>();
    // Written as !(px_size > 0) so that NaN is refused too.
    if (face < 0 || size_t(face) >= f.faces.size() || utf8.empty() || !(px_size > 0)) return empty;
    ShapeKey key{String(utf8), face, px_size, letter_spacing};
    if (auto it = f.shaped.find(key); it != f.shaped.end()) return it->second;
    // Results already handed out survive the clearing, because callers share ownership of them.
    if (f.shaped.size() >= kMaxCachedTexts) f.shaped.clear();

    FontEngine* engine = f.Engine();
    auto text = std::make_shared<ShapedText>();
    // Segments: each code point goes to the face if it has it, else to the first fallback face
    // that has it, else to the face itself (its missing-glyph box).
    auto face_for = [&](char32_t cp) {
        // Spaces and U+200B stay with the requested face without asking the engine, so a space
        // between two fallback words forms a run of its own.
        if (cp == ' ' || cp == 0x200B || engine->HasCodepoint(f.faces[size_t(face)].engine_face, cp)) return face;
        for (int fb : f.fallbacks)
            if (engine->HasCodepoint(f.faces[size_t(fb)].engine_face, cp)) return fb;
        return face;
    };
    size_t pos = 0;
    // Each pass takes the longest stretch with one face. If just the fallback has the Ж in "aЖb",
    // the runs cover bytes 0-1, 1-3 and 3-4.
    while (pos < utf8.size()) {
        size_t start = pos;
        int segment_face = face_for(DecodeUtf8(utf8, pos));
        size_t end = pos;
        while (end < utf8.size()) {
            // Decodes ahead on a copy, so a character that needs another face is left for the next
            // run.
            size_t next = end;
            if (face_for(DecodeUtf8(utf8, next)) != segment_face) break;
            end = next;
        }
        pos = end;
        auto run = std::make_shared<ShapedRun>();
        run->face = segment_face;
        run->px_size = px_size;
        ++f.shaping_calls;
        engine->Shape(f.faces[size_t(segment_face)].engine_face, px_size, utf8.substr(start, end - start), run->glyphs);
        // Letter-spacing follows every cluster.
        for (size_t g = 0; g < run->glyphs.size(); ++g) {
            ShapedGlyph& glyph = run->glyphs[g];
            // The engine saw just the segment and counted from its start; this makes the cluster
            // an offset into the whole text.
            glyph.cluster += uint32_t(start);
            // The next glyph has not been shifted yet, hence the subtraction. With start 4 and raw
            // clusters 0, 0, 1, the first glyph is now 4, and 4 - 4 equals the next 0, so spacing
            // waits for the second glyph.
            bool last_of_cluster = g + 1 == run->glyphs.size() || run->glyphs[g + 1].cluster != glyph.cluster - start;
            if (last_of_cluster) glyph.x_advance += letter_spacing;
            run->width += glyph.x_advance;
        }
        text->width += run->width;
        text->runs.push_back(std::move(run));
    }
    f.shaped.emplace(std::move(key), text);
    return text;
}

// Counts engine calls, one per run; a cache hit adds none, and ResetFonts does not set it back.
long GetShapingCalls() { return Fonts().shaping_calls; }

// Makes all face indices given out earlier invalid. The engines themselves stay, and the installed
// one remains in use.
void ResetFonts() {
    FontState& f = Fonts();
    if (f.installed) f.installed->ReleaseFaces();
    if (f.freetype) f.freetype->ReleaseFaces();
    f.faces.clear();
    f.fallbacks.clear();
    f.shaped.clear();
    f.metrics.clear();
}

// Moves pos past the character it reads, which the loops here rely on to get to the end.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
    const platform::Utf8Char c = platform::decode_utf8_char(s, pos);
    pos += c.length;
    return c.code_point;
}

// Handles ASCII and Latin-1 letters and copies other characters unchanged. The caller passes
// word_start from one piece of text to the next, so a word split between two pieces is capitalised
// once.
void ApplyTextTransform(String& text, Style::TextTransform transform, bool& word_start) {
    if (transform == Style::TextTransform::None) return;
    auto is_letter = [](char32_t c) {
        // 0xD7 and 0xF7 are the multiplication and division signs, which lie among the letters.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
    };
    auto upper = [](char32_t c) -> char32_t {
        if (c >= 'a' && c <= 'z') return c - 32;
        // Upper case lies 32 below, so é (0xE9) becomes É (0xC9). ÿ (0xFF) is left alone, as its
        // capital is outside Latin-1.
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
        return c;
    };
    auto lower = [](char32_t c) -> char32_t {
        if (c >= 'A' && c <= 'Z') return c + 32;
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
        return c;
    };
    String out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = DecodeUtf8(text, pos);
        switch (transform) {
        case Style::TextTransform::Uppercase: c = upper(c); break;
        case Style::TextTransform::Lowercase: c = lower(c); break;
        case Style::TextTransform::Capitalize:
            if (word_start && is_letter(c)) c = upper(c);
            break;
        case Style::TextTransform::None: break;
        }
        // Digits count as part of a word, so "3d" keeps its small d, while "a-b" becomes "A-B".
        word_start = !is_letter(c) && !(c >= '0' && c <= '9');
        platform::append_utf8(out, c);
    }
    text.swap(out);
}

} // namespace quarndoc
