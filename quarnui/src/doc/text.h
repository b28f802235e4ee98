// Private to the library: the loaded faces, face matching and fallback, the shaping cache, and
// the text transforms and white-space rules the inline layout applies.
#pragma once

#include <quarndoc/font.h>
#include <quarndoc/properties.h>

#include <string_view>

namespace quarndoc {

// The face to use for a family, style and weight: the family by name (case-insensitive), then the
// exact style, then the nearest weight (ties go heavier). An unknown family uses the first
// fallback face's family, else the first loaded face's. -1 when no face is loaded.
int MatchFontFace(std::string_view family, bool italic, int weight);

// Metrics of a matched face at a px size.
FontMetrics GetFontMetrics(int face, float px_size);

// Shapes text, splitting it into segments for the code points the face lacks (shaped with the
// fallback faces in load order, or the face's missing-glyph box when no face has them). Cached
// by (text, face, px size, letter-spacing).
std::shared_ptr<const ShapedText> ShapeText(std::string_view utf8, int face, float px_size, float letter_spacing);

// Engine shaping calls since the library started, for the statistics.
long GetShapingCalls();

// Forgets the faces and the caches (at Shutdown).
void ResetFonts();

// Decodes one code point at `pos` and advances it; each byte that starts no valid sequence
// (overlong forms and surrogates included) decodes as U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& pos);

// Applies text-transform to ASCII and Latin-1 letters. `word_start` carries the capitalisation
// state across pieces of one inline run.
void ApplyTextTransform(String& text, Style::TextTransform transform, bool& word_start);

} // namespace quarndoc
