// Inner markup: text and entities, tags and attributes, the factory, and bad input.
#include "test_listeners.h"

#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

namespace {

using namespace quarndoc;
using quarndoc_testing::RecordingListener;

// Records how often OnAttributeChange runs and with what, so a test can tell one call carrying the
// whole set from one call per attribute.
class AttributeCounter : public Element {
public:
    explicit AttributeCounter(const String& tag) : Element(tag) {}
    void OnAttributeChange(const ElementAttributes& changed) override {
        ++calls;
        // The set is replaced, not merged, so its size is that of the latest call alone.
        last = changed;
    }
    int calls = 0;
    ElementAttributes last;
};

// The tree as text: tags with their attributes, text in quotes.
std::string Describe(Element* e) {
    // Walks the children of e and recurses into each, so the tag of e itself is not printed: a
    // root holding one p with the text x gives "p('x')".
    std::string out;
    for (int i = 0; i < e->GetNumChildren(); ++i) {
        Element* c = e->GetChild(i);
        if (!out.empty()) out += " ";
        // Text is tested first and skips the rest of the loop body, so it is printed by its
        // content and not by a tag name.
        if (auto* text = dynamic_cast<ElementText*>(c)) {
            out += "'" + text->GetText() + "'";
            continue;
        }
        out += c->GetTagName();
        // An attribute written without a value prints with nothing after the equals sign, as in
        // [flag=]. The order is that in which the attribute set iterates, and the expected strings
        // depend on it.
        for (const auto& [name, value] : c->GetAttributes()) out += "[" + name + "=" + value.Get<std::string>() + "]";
        // Parentheses appear only around children, so an empty element is its bare tag.
        if (c->GetNumChildren() > 0) out += '(' + Describe(c) + ')';
    }
    return out;
}

// One row of the table below. The name becomes part of the GoogleTest test name, so it must be
// unique and hold only letters, digits and underscores.
struct MarkupCase {
    const char* name;
    const char* markup;
    // Expected output of Describe for the element whose inner markup was set; that element's own
    // tag is left out.
    const char* tree;
    // Exact number of warnings, so an extra message fails the case just as a lacking one does.
    int warnings;
};

// The TEST_F tests below share this fixture with the table, but they have no parameter and must
// not call GetParam().
class MarkupTest : public quarndoc_testing::DocFixture, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(MarkupTest, BuildsTree) {
    const MarkupCase& c = GetParam();
    Element* root = Append(document, "div");
    root->SetInnerRML(c.markup);
    EXPECT_EQ(Describe(root), c.tree);
    EXPECT_EQ(Warnings(), c.warnings);
    // No source URL is set in this test, so each message must start with the placeholder instead
    // of a file name.
    for (const auto& m : system.messages) EXPECT_THAT(m.second, ::testing::StartsWith("[inner rml]:")) << m.second;
}

// In numeric_entities, decimal 65 is A and hex 42 is B, nbsp becomes the two UTF-8 bytes C2 A0,
// and the unknown entity stays as text without a warning. In misnested_tags one closing div ends
// the open p as well, for a single warning, and y lands beside the div. In the style and script
// case each of the three tags warns once: the end tag matches in any letter case, the quoted
// closing p does not end the script, and the last style, never closed, swallows d without a fourth
// warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupTest,
    ::testing::Values(MarkupCase{"entities", "&lt;&amp;&quot;&gt;<br/>", "'<&\">' br", 0},
                      MarkupCase{"numeric_entities", "&#65;&#x42;&apos;&nbsp;&bogus;", "'AB'\xC2\xA0&bogus;'", 0},
                      MarkupCase{"attributes", "<div a=\"1\" b='two' flag>x</div>", "div[a=1][b=two][flag=](\'x\')", 0},
                      MarkupCase{"void_and_self_closing", "a<br>b<img src=\"i.png\">c<span/>d",
                                 "'a' br 'b' img[src=i.png] 'c' span 'd'", 0},
                      MarkupCase{"nesting", "<p>one <span>two</span> three</p>", "p('one ' span('two') ' three')", 0},
                      MarkupCase{"unknown_tag_is_generic", "<frobnicate>x</frobnicate>", "frobnicate('x')", 0},
                      MarkupCase{"unclosed_tag_closes_at_end", "<div><p>x", "div(p('x'))", 1},
                      MarkupCase{"stray_closing_tag", "x</p>y", "'x' 'y'", 1},
                      MarkupCase{"misnested_tags", "<div><p>x</div>y", "div(p('x')) 'y'", 1},
                      MarkupCase{"lone_less_than_is_text", "a < b", "'a < b'", 0},
                      MarkupCase{"comment_is_refused", "a<!-- c -->b", "'a' 'b'", 1},
                      MarkupCase{"unterminated_tag", "a<div class=\"x", "'a'", 1},
                      // A whole document file: its head, link and style each warn, and make nothing.
                      MarkupCase{"document_file",
                                 "<rml><head><title>T</title><link type='text/rcss' href='a.rcss'/>"
                                 "<style>p > span { color: red; }</style></head><body><p>x</p></body></rml>",
                                 "rml(body(p('x')))", 3},
                      MarkupCase{"style_and_script_text_is_skipped",
                                 "a<style>p { }</STYLE>b<script>if (a < b && c) f('</p>');</script >c<style>d",
                                 "'a' 'b' 'c'", 3},
                      MarkupCase{"self_closing_style_and_link", "a<style/>b<link href='x'>c", "'a' 'b' 'c'", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MarkupTest, WarningNamesTheLine) {
    // Set before the markup is parsed, because the message is expected to start with this URL.
    document->SetSourceURL("menus/page.rml");
    Element* root = Append(document, "div");
    root->SetInnerRML("<div>\n<p>\nnever closed");
    // An ASSERT, since the next line reads the first message and must not run on an empty list.
    ASSERT_EQ(Warnings(), 1);
    EXPECT_THAT(system.messages[0].second, ::testing::StartsWith("menus/page.rml:1:"));
}

TEST_F(MarkupTest, DocumentTagsWarnOnceEachNamingThemselvesWithTheirLines) {
    Element* root = Append(document, "div");
    root->SetInnerRML("<head>\n<link href='a.rcss'/>\n<style>\n</style>\n</head>\n<p>x</p>\n<style></style>\n<div>");
    std::vector<String> messages;
    for (const auto& m : system.messages) messages.push_back(m.second);
    EXPECT_THAT(messages, ::testing::ElementsAre(::testing::StartsWith("[inner rml]:1: <head>"),
                                                 ::testing::StartsWith("[inner rml]:2: <link>"),
                                                 ::testing::StartsWith("[inner rml]:3: <style>"),
                                                 ::testing::StartsWith("[inner rml]:7: <style>"),
                                                 ::testing::StartsWith("[inner rml]:8: unclosed tag <div>")));
    // The first newline text follows the closing head tag. The two in a row stood on either side
    // of the second style, which left nothing between them, and they stay separate text nodes.
    // Whitespace inside the head is dropped with it.
    EXPECT_EQ(Describe(root), "'\n' p('x') '\n' '\n' div");
}

TEST_F(MarkupTest, FactoryElementGetsAllAttributesInOneCall) {
    ElementInstancerGeneric<AttributeCounter> instancer;
    // The factory gets the address of a local object, so the registration has to be undone before
    // this test returns.
    Factory::RegisterElementInstancer("quarn-color", &instancer);
    Element* root = Append(document, "div");
    root->SetInnerRML("<quarn-color secondary>x</quarn-color><quarn-color a=\"1\" b=\"2\"/>");
    auto* first = dynamic_cast<AttributeCounter*>(root->GetChild(0));
    auto* second = dynamic_cast<AttributeCounter*>(root->GetChild(1));
    // Stops here if either cast failed, because both pointers are dereferenced below.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->calls, 1);
    // An attribute without a value still counts as one and is found by name.
    EXPECT_EQ(first->last.size(), 1u);
    EXPECT_NE(first->last.Get("secondary"), nullptr);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(second->last.size(), 2u);
    // Created through the document too.
    EXPECT_NE(dynamic_cast<AttributeCounter*>(document->CreateElement("quarn-color").get()), nullptr);
    // The instancer releases its elements, so they go before it does.
    root->SetInnerRML("");
    // Registering null takes the local instancer out of the factory while it is still alive.
    Factory::RegisterElementInstancer("quarn-color", nullptr);
}

// Keeps each attribute value it is asked about and hands out the address of its own member
// listener, the same one each time. It must therefore outlive the elements that listener is
// attached to.
class CountingInstancer : public EventListenerInstancer {
public:
    EventListener* InstanceEventListener(const String& value, Element*) override {
        values.push_back(value);
        return &listener;
    }
    std::vector<String> values;
    RecordingListener listener;
};

// Runs the same kind of markup twice, first with no instancer registered and then with one, to
// show that an on-attribute becomes a listener request and is not stored as an attribute.
TEST_F(MarkupTest, OnAttributesGoToTheListenerInstancer) {
    Element* root = Append(document, "div");
    root->SetInnerRML("<div id=\"a\" onclick=\"go()\"></div>");
    Element* a = document->GetElementById("a");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->HasAttribute("onclick"));
    a->DispatchEvent(EventId::Click, {}); // nothing attached with the empty registry

    CountingInstancer instancer;
    Factory::RegisterEventListenerInstancer(&instancer);
    root->SetInnerRML("<div id=\"b\" onclick=\"go()\"></div>");
    // The value arrives as written in the markup, and the instancer is asked once for the one
    // attribute.
    EXPECT_THAT(instancer.values, ::testing::ElementsAre("go()"));
    document->GetElementById("b")->DispatchEvent(EventId::Click, {});
    EXPECT_THAT(instancer.listener.log, ::testing::ElementsAre("b:target:click"));
    // The element goes first, as its listener lives inside the local instancer; only then is the
    // registration cleared.
    root->SetInnerRML("");
    Factory::RegisterEventListenerInstancer(nullptr);
}

} // namespace
