// Inner markup: text, entities, tags with attributes, self-closing and void tags. Anything it does
// not understand, and a document file's head, links, sheets and scripts, becomes one warning
// naming the source and line; parsing goes on after it.
#include "internal.h"
#include "text.h"

#include <platform/utf8.h>
#include <quarndoc/core.h>
#include <quarndoc/factory.h>

#include <cctype>

namespace quarndoc {

namespace {

// Reads markup in one forward pass and appends the elements and text nodes it makes under a given
// parent. Parse looks for the next '<', FlushText turns the text before it into a node, and
// ParseTag consumes the tag and hands back the position after it. The stack open_ links the steps:
// its last entry is the parent of new content, opening tags push, and Close pops. Inside a
// document head the entries carry no element, and dropping_ counts them so that text and tags
// there are read but make nothing. Problems go to the log with source and line, and none of them
// stops the caller.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':'; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A character reference to NUL or to no character at all gives U+FFFD.
void AppendReference(String& out, uint32_t cp) {
    platform::append_utf8(out, cp == 0 ? platform::replacement_character : char32_t(cp));
}

class MarkupParser {
public:
    MarkupParser(Element* root, std::string_view text, const String& source)
        : root_(root), text_(text), source_(source), lines_(text) {}

    void Parse();

private:
    // pos is an offset into text_; callers pass the place where the faulty construct starts, so
    // the line is the one it begins on.
    void Warn(size_t pos, const String& message) { WarnAtLine(lines_.LineAt(pos), message); }
    void WarnAtLine(int line, const String& message) {
        Log(LogType::Warning, source_ + ":" + std::to_string(line) + ": " + message);
    }
    // Decodes entities; an unknown one stays as written.
    String Decode(std::string_view s) const;
    // Makes a node of the text from text_start_ up to end and moves text_start_ there. It must run
    // before the tag at end is parsed, since that tag can change which element is the parent.
    void FlushText(size_t end);
    // Takes pos at the '<' and leaves it at the first character after the tag, or at the end of
    // the text when the tag is unterminated.
    bool ParseTag(size_t& pos);
    // Whether a tag of a document file was met (and warned of): it makes no element.
    bool SkipDocumentTag(const String& tag, size_t pos, size_t& after, bool self_closing);
    // Closes the open tags from index count upward, so count is the number that stay open; it must
    // not exceed the current size.
    void Close(size_t count);

    // An open tag; the element is null inside a document head, whose content is dropped.
    struct Open {
        Element* element;
        String tag;
        int line;
    };

    // Parent of whatever stands outside the open tags; it is not on the stack, so no closing tag
    // can close it.
    Element* root_;
    // A view, not a copy: the caller's text has to outlive the parser.
    std::string_view text_;
    String source_;
    LineCounter lines_;
    // Outermost tag first. Once an entry without an element is pushed, those above it have none
    // either, so dropping_ == 0 means that the last entry's element can be used as a parent.
    std::vector<Open> open_;
    int dropping_ = 0; // open tags without an element
    // Start of the text not yet made into a node; Parse moves it past each tag so that markup is
    // not taken for text.
    size_t text_start_ = 0;
};

void MarkupParser::Close(size_t count) {
    // The count of dropped tags has to be lowered before the entries go, or content after </head>
    // would still be discarded.
    for (size_t i = count; i < open_.size(); ++i)
        if (!open_[i].element) --dropping_;
    open_.resize(count);
}

// A whole document file given as inner markup: its head, links, sheets and scripts are not part
// of the content. Each one is named in a warning; a style or script element's text is skipped
// unread up to its closing tag, and nothing inside a head makes elements or text.
bool MarkupParser::SkipDocumentTag(const String& tag, size_t pos, size_t& after, bool self_closing) {
    const bool raw_text = tag == "style" || tag == "script";
    if (!raw_text && tag != "head" && tag != "link") return false;
    if (tag == "head")
        Warn(pos, "<head> belongs in a document file; ignored with its content");
    else if (tag == "link")
        Warn(pos, "<link> belongs in a document file; its style sheet is not loaded");
    else if (tag == "style")
        Warn(pos, "<style> belongs in a document file; its sheet is ignored");
    else
        Warn(pos, "<script> is not supported; its content is ignored");
    // A link has no content and a self-closed tag has none to skip, so neither is put on the stack
    // and after stays as it was.
    if (self_closing || tag == "link") return true;
    if (tag == "head") {
        // The head goes on the stack without an element so that </head> finds its match and ends
        // the dropping.
        open_.push_back({nullptr, tag, lines_.LineAt(pos)});
        ++dropping_;
        return true;
    }
    // The text up to "</style" or "</script", in any case.
    size_t end = after;
    while ((end = text_.find("</", end)) != std::string_view::npos) {
        const size_t name = end + 2;
        // The name must end where the tag's does: "</scripts>" does not close a script, while
        // "</script >" and a "</script" that ends the text do.
        bool match = name + tag.size() <= text_.size() &&
                     (name + tag.size() == text_.size() || !IsNameChar(text_[name + tag.size()]));
        for (size_t i = 0; match && i < tag.size(); ++i)
            match = std::tolower(static_cast<unsigned char>(text_[name + i])) == tag[i];
        if (match) break;
        // Goes on behind this "</", otherwise find would return the same place again.
        end = name;
    }
    // The closing tag is consumed here, as style and script were never pushed on open_. Without
    // one, the rest of the text is skipped.
    const size_t close = end == std::string_view::npos ? end : text_.find('>', end);
    after = close == std::string_view::npos ? text_.size() : close + 1;
    return true;
}

String MarkupParser::Decode(std::string_view s) const {
    String out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i);
        // A ';' more than 10 characters on belongs to other text. The longest useful form still
        // fits: in "&#x10FFFF;" the distance is 9.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        struct Named {
            const char* name;
            uint32_t cp;
        };
        static const Named named[] = {{"lt", '<'},   {"gt", '>'},    {"amp", '&'},
                                      {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
        bool done = false;
        for (const Named& n : named) {
            if (name == n.name) {
                AppendReference(out, n.cp);
                done = true;
            }
        }
        if (!done && name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            // For "&#x41;" the name is "#x41" and the digits are "41", giving 4 * 16 + 1 = 65, the
            // letter A. "&#65;" reaches the same value in decimal.
            std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : hex && std::isxdigit(static_cast<unsigned char>(c))
                            ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                            : -1;
                if (d < 0 || cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + uint32_t(d);
            }
            if (ok) {
                AppendReference(out, cp);
                done = true;
            }
        }
        // A decoded reference jumps to its ';'. Otherwise only the '&' is written and the loop
        // copies the following characters as they are, so "&foo;" comes out unchanged.
        if (done)
            i = semi;
        else
            out += '&';
    }
    return out;
}

void MarkupParser::FlushText(size_t end) {
    if (end <= text_start_) return;
    String text = Decode(text_.substr(text_start_, end - text_start_));
    text_start_ = end;
    // text_start_ has already moved, so dropped text is gone for good and does not turn up in a
    // later flush. Text of only white space is kept and makes a node.
    if (text.empty() || dropping_ > 0) return;
    Element* parent = open_.empty() ? root_ : open_.back().element;
    auto node = std::make_unique<ElementText>();
    node->SetText(text);
    parent->AppendChild(ElementPtr(node.release()));
}

bool MarkupParser::ParseTag(size_t& pos) {
    // pos is at '<'.
    size_t p = pos + 1;
    if (p < text_.size() && text_[p] == '/') {
        size_t close = text_.find('>', p);
        if (close == std::string_view::npos) {
            Warn(pos, "unterminated closing tag");
            pos = text_.size();
            return true;
        }
        String name(text_.substr(p + 1, close - p - 1));
        while (!name.empty() && IsSpace(name.back())) name.pop_back();
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t match = open_.size();
        // Searches from the innermost tag outward, so with nested tags of one name the nearest is
        // closed.
        for (size_t i = open_.size(); i-- > 0;) {
            if (open_[i].tag == name) {
                match = i;
                break;
            }
        }
        if (match == open_.size()) {
            Warn(pos, "closing tag </" + name + "> without an open tag");
        } else {
            // In "<b><i></b>" the match is index 0 of 2: the warning names <i> at the line where
            // it was opened, and Close(0) then closes both.
            if (match + 1 != open_.size())
                WarnAtLine(open_.back().line, "<" + open_.back().tag + "> closed by </" + name + ">");
            Close(match);
        }
        pos = close + 1;
        return true;
    }
    if (p < text_.size() && text_[p] == '!') {
        size_t close = text_.find('>', p);
        Warn(pos, "comments and declarations are not supported");
        pos = close == std::string_view::npos ? text_.size() : close + 1;
        return true;
    }
    size_t name_end = p;
    while (name_end < text_.size() && IsNameChar(text_[name_end])) ++name_end;
    if (name_end == p) {
        pos = p;
        return false;
    }
    String tag(text_.substr(p, name_end - p));
    for (char& c : tag) c = char(std::tolower(static_cast<unsigned char>(c)));

    ElementAttributes attributes;
    // Kept apart from the attributes because a listener can only be made once the element exists.
    std::vector<std::pair<String, String>> handlers;
    size_t q = name_end;
    bool self_closing = false;
    while (true) {
        while (q < text_.size() && IsSpace(text_[q])) ++q;
        // The tag is dropped together with the rest of the text; no element is made from the
        // attributes read so far.
        if (q >= text_.size()) {
            Warn(pos, "unterminated tag <" + tag + ">");
            pos = text_.size();
            return true;
        }
        if (text_[q] == '>') {
            ++q;
            break;
        }
        if (text_[q] == '/' && q + 1 < text_.size() && text_[q + 1] == '>') {
            self_closing = true;
            q += 2;
            break;
        }
        size_t an = q;
        while (q < text_.size() && IsNameChar(text_[q])) ++q;
        if (q == an) {
            Warn(q, "unexpected character in tag <" + tag + ">");
            // Steps over one character so that the loop moves on; a '/' not followed by '>' ends
            // up here too.
            ++q;
            continue;
        }
        String name(text_.substr(an, q - an));
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        String value;
        // Looks ahead with v and leaves q alone until a '=' is found, so an attribute without a
        // value gets an empty string and the next one is read from the right place.
        size_t v = q;
        while (v < text_.size() && IsSpace(text_[v])) ++v;
        if (v < text_.size() && text_[v] == '=') {
            ++v;
            while (v < text_.size() && IsSpace(text_[v])) ++v;
            if (v < text_.size() && (text_[v] == '"' || text_[v] == '\'')) {
                char quote = text_[v];
                size_t end = text_.find(quote, v + 1);
                if (end == std::string_view::npos) {
                    Warn(v, "unterminated attribute value in <" + tag + ">");
                    pos = text_.size();
                    return true;
                }
                value = Decode(text_.substr(v + 1, end - v - 1));
                q = end + 1;
            } else {
                size_t end = v;
                // A '/' ends a bare value only when '>' follows: in "<img src=a/b/>" the value is
                // "a/b" and the tag is self-closing.
                while (end < text_.size() && !IsSpace(text_[end]) && text_[end] != '>' &&
                       !(text_[end] == '/' && end + 1 < text_.size() && text_[end + 1] == '>'))
                    ++end;
                value = Decode(text_.substr(v, end - v));
                q = end;
            }
        }
        // "onclick" becomes a handler for "click"; the bare name "on" stays an attribute.
        if (name.size() > 2 && name.compare(0, 2, "on") == 0)
            handlers.emplace_back(name.substr(2), value);
        else
            attributes.Set(name, value);
    }

    const bool is_void = tag == "br" || tag == "img";
    // Has to come before the dropping check: a script inside a head must be skipped unread too, or
    // its text would be parsed as tags. q moves past that text.
    if (SkipDocumentTag(tag, pos, q, self_closing)) {
        pos = q;
        return true;
    }
    if (dropping_ > 0) {
        if (!self_closing && !is_void) {
            // Dropped tags are still stacked, so that their closing tags match and do not close
            // something further out.
            open_.push_back({nullptr, tag, lines_.LineAt(pos)});
            ++dropping_;
        }
        pos = q;
        return true;
    }
    Element* parent = open_.empty() ? root_ : open_.back().element;
    ElementPtr element = Factory::InstanceElement(parent, tag, attributes);
    if (!element) {
        Warn(pos, "no element could be made for <" + tag + ">");
        pos = q;
        return true;
    }
    for (const auto& [type, value] : handlers) {
        EventListener* listener = Factory::InstanceEventListener(value, element.get());
        if (listener) element->AddEventListener(type, listener);
    }
    // The parent takes ownership here; the stack keeps a plain pointer for adding children.
    Element* raw = parent->AppendChild(std::move(element));
    if (!self_closing && !is_void) open_.push_back({raw, tag, lines_.LineAt(pos)});
    pos = q;
    return true;
}

void MarkupParser::Parse() {
    size_t pos = 0;
    text_start_ = 0;
    while (pos < text_.size()) {
        size_t lt = text_.find('<', pos);
        if (lt == std::string_view::npos) break;
        char next = lt + 1 < text_.size() ? text_[lt + 1] : '\0';
        // text_start_ stays where it was, so in "a < b" the '<' becomes part of the next text
        // node. A digit is a name character, so "<3" is read as a tag.
        if (next != '/' && next != '!' && !IsNameChar(next)) {
            // A lone '<' is text.
            pos = lt + 1;
            continue;
        }
        FlushText(lt);
        size_t tag_pos = lt;
        ParseTag(tag_pos);
        pos = tag_pos;
        text_start_ = pos;
    }
    FlushText(text_.size());
    // One warning is given, for the outermost open tag; the elements are already in the tree and
    // stay there.
    if (!open_.empty()) WarnAtLine(open_.front().line, "unclosed tag <" + open_.front().tag + ">");
}

} // namespace

// Appends to the children parent already has. The parent must not be null, and source is used only
// in the warnings.
void ParseMarkup(Element* parent, std::string_view markup, const String& source) {
    MarkupParser(parent, markup, source).Parse();
}

} // namespace quarndoc
