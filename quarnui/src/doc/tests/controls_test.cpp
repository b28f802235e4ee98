// Form controls: the text and password input, and the select.
#include "test_listeners.h"

#include <quarndoc/controls.h>
#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

#include <set>

namespace {

using namespace quarndoc;
using quarndoc_testing::RecordingListener;
using ::testing::ElementsAre;

// Feeds key, text and mouse input through the context and checks what the controls make of it:
// their value, caret, focus, change events and drawn quads. Build loads the sheet and markup and
// then updates, so the offsets that a click needs are in place. The select tests build on the same
// helpers, with a fixed list of three options and a change listener attached before each test.
// Text goes to the focused element, so a field has to be focused before Type can edit it.
constexpr const char* kSheet =
    "div, option { display: block; } body { font-family: FakeSans; font-size: 10px; } "
    "input { display: block; tab-index: auto; } select { display: block; width: 100px; height: 20px; tab-index: "
    "auto; } option { height: 20px; tab-index: auto; } #form { tab-index: auto; }";

// Records the value of each change event.
class ChangeListener : public EventListener {
public:
    // The fallback "?" makes a change event that carries no value show up in the recorded list,
    // where an empty string could pass for an emptied field.
    void ProcessEvent(Event& event) override { values.push_back(event.GetParameter<String>("value", "?")); }
    std::vector<String> values;
};

class ControlsTest : public quarndoc_testing::DocFixture {
protected:
    // Rules for a single test are added after the base sheet. The closing Update lays out the new
    // tree before a test reads offsets from it.
    void Build(const String& markup, const String& sheet = "") {
        SetSheet(String(kSheet) + sheet);
        document->SetInnerRML(markup);
        context->Update();
    }
    void Type(const String& text) { context->ProcessTextInput(text); }
    // Sends a key press alone, with no text and no release. A letter key therefore inserts nothing
    // unless Type sends its text too.
    void Key(KeyIdentifier key, int modifiers = 0) { context->ProcessKeyDown(key, modifiers); }
    // The button calls carry no position, so the move has to come first to set what lies under the
    // pointer. The Update at the end lays out whatever the click opened or closed, which lets the
    // next click use fresh offsets.
    void Click(int x, int y) {
        context->ProcessMouseMove(x, y, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
        context->Update();
    }
};

// ---- input ----

TEST_F(ControlsTest, InputEditsSendOneChangePerEditWithItsValue) {
    Build("<div id='form'><input id='i' type='text'/></div>");
    auto* input = static_cast<ElementFormControlInput*>(document->GetElementById("i"));
    ChangeListener changes;
    input->AddEventListener(EventId::Change, &changes);
    ASSERT_TRUE(input->Focus());
    EXPECT_EQ(system.keyboard_activations, 1);

    // The caret goes from 2 to 1 with Left, so X lands between a and b. From Home, Delete takes
    // the "a" and leaves "Xb"; Back at the end leaves "X", and the paste makes "Xyz".
    Type("ab");
    Key(KI_LEFT);
    Type("X");
    EXPECT_EQ(input->GetValue(), "aXb");
    Key(KI_HOME);
    Key(KI_BACK); // at 0: nothing to erase
    Key(KI_DELETE);
    Key(KI_END);
    Key(KI_BACK);
    system.clipboard = "yz";
    Key(KI_V, KM_CTRL);
    EXPECT_EQ(input->GetValue(), "Xyz");
    // One entry for each edit that altered the text. "ab" came in one call and counts once, while
    // the caret keys and the Back at position 0 add nothing.
    EXPECT_THAT(changes.values, ElementsAre("ab", "aXb", "Xb", "X", "Xyz"));
}

TEST_F(ControlsTest, ValueSetByCodeSendsNothingAndPutsTheCaretAtTheEnd) {
    Build("<input id='i'/>");
    auto* input = static_cast<ElementFormControlInput*>(document->GetElementById("i"));
    ChangeListener changes;
    input->AddEventListener(EventId::Change, &changes);
    // The value is set before the field has focus, and the caret still moves to 5, the length of
    // "hello". That is why the "!" typed later is appended and not put in front.
    input->SetAttribute("value", "hello");
    EXPECT_EQ(input->GetCaret(), 5u);
    input->Focus();
    Type("!");
    EXPECT_EQ(input->GetValue(), "hello!");
    EXPECT_THAT(changes.values, ElementsAre("hello!"));
    // The markup gives no type, so this also checks that a field without one is treated as a text
    // field.
    EXPECT_TRUE(input->IsClassSet("text"));
}

TEST_F(ControlsTest, TypedKeysNeverReachAnAncestor) {
    Build("<div id='form'><input id='i'/></div>");
    Element* form = document->GetElementById("form");
    RecordingListener ancestor;
    form->AddEventListener(EventId::Keydown, &ancestor);
    form->AddEventListener(EventId::Textinput, &ancestor);
    document->GetElementById("i")->Focus();
    Key(KI_F);
    Type("f");
    Key(KI_LEFT);
    // The F key press is held back although it edits nothing by itself, since its text arrives in
    // a separate event. Otherwise a shortcut on an ancestor would fire while the user types.
    EXPECT_TRUE(ancestor.log.empty());
    Key(KI_ESCAPE);
    EXPECT_THAT(ancestor.log, ElementsAre("form:bubble:keydown")) << "keys the field does not use still bubble";
}

TEST_F(ControlsTest, DisabledInputIgnoresTypingAndFocus) {
    Build("<input id='i' value='v' disabled/><input id='j'/>");
    auto* input = static_cast<ElementFormControlInput*>(document->GetElementById("i"));
    EXPECT_FALSE(input->Focus());
    // Focus is still on the document here, and one Tab goes past the disabled field to the next
    // one.
    Key(KI_TAB);
    EXPECT_EQ(context->GetFocusElement(), document->GetElementById("j")) << "not a tab stop";
    // Even aimed at directly, its events edit nothing.
    input->DispatchEvent(EventId::Textinput, Dictionary{{"text", "x"}});
    EXPECT_EQ(input->GetValue(), "v");
}

TEST_F(ControlsTest, PasswordDrawsBulletsOverAnUnchangedValue) {
    // The distinct glyphs each field draws, told apart by their atlas positions.
    auto glyphs = [&](const char* markup) {
        document->SetInnerRML(markup);
        context->Update();
        // Drops the calls recorded so far, so that the counts below cover this one Render. The
        // field is not focused, so no caret quad is added to the glyphs.
        render.geometry.clear();
        context->Render();
        std::set<std::pair<float, float>> distinct;
        int quads = 0;
        // Four vertices make one quad, and the first vertex's texture position stands for the
        // glyph. "abc" gives 3 quads at 3 positions, while three equal bullets give 3 quads at 1
        // position.
        for (const auto& call : render.geometry)
            for (size_t q = 0; q + 3 < call.vertices.size(); q += 4, ++quads)
                distinct.insert({call.vertices[q].tex_coord.x, call.vertices[q].tex_coord.y});
        return std::pair{quads, int(distinct.size())};
    };
    SetSheet(kSheet);
    EXPECT_EQ(glyphs("<input id='t' value='abc'/>"), (std::pair{3, 3}));
    EXPECT_EQ(glyphs("<input id='p' type='password' value='abc'/>"), (std::pair{3, 1})) << "three bullets";
    auto* password = static_cast<ElementFormControlInput*>(document->GetElementById("p"));
    EXPECT_TRUE(password->IsClassSet("password"));
    EXPECT_FALSE(password->IsClassSet("text"));
    EXPECT_EQ(password->GetValue(), "abc");
}

TEST_F(ControlsTest, ClickPlacesTheCaretByTheShapedAdvances) {
    Build("<input id='i' value='abcdef'/>", "input { width: 100px; height: 12px; }");
    auto* input = static_cast<ElementFormControlInput*>(document->GetElementById("i"));
    // 5 px per character: x = 12 lies in the first half of "c" (10..15), x = 13 in its second half.
    Click(int(input->GetAbsoluteOffset(BoxArea::Content).x) + 12, 5);
    // Caret position 2 is at 10 px and position 3 at 15 px, so the switch comes at 12.5 px. A
    // click at 12 goes to the nearer 10.
    EXPECT_EQ(input->GetCaret(), 2u);
    Click(int(input->GetAbsoluteOffset(BoxArea::Content).x) + 13, 5);
    EXPECT_EQ(input->GetCaret(), 3u);
    // The clicks alone gave the field focus; the test never calls Focus.
    EXPECT_EQ(context->GetFocusElement(), input);
}

// A 20 px field holding 10 characters of 5 px: with the caret at the end the text scrolls left,
// so only the last characters and the caret are drawn, inside the field.
TEST_F(ControlsTest, TextScrollsSidewaysToKeepTheCaretInView) {
    Build("<input id='i' value='abcdefghij'/>", "input { width: 20px; height: 12px; }");
    Element* input = document->GetElementById("i");
    input->Focus();
    context->Update();
    render.geometry.clear();
    context->Render();
    const float left = input->GetAbsoluteOffset(BoxArea::Content).x;
    int quads = 0;
    for (const auto& call : render.geometry)
        for (size_t q = 0; q + 3 < call.vertices.size(); q += 4, ++quads) {
            // Vertex q holds the left edge of a quad and q + 2 its right edge, so a glyph that
            // sticks out of the field on either side fails here.
            EXPECT_GE(call.vertices[q].position.x, left);
            EXPECT_LE(call.vertices[q + 2].position.x, left + 20);
        }
    // The caret takes 1 of the 20 px, which leaves 19 px for text. Three glyphs need 15 px and a
    // fourth would need 20, so it is left out and not drawn cut off.
    EXPECT_EQ(quads, 3 + 1) << "three whole glyphs and the caret";
    // Home scrolls back: the first four glyphs fit, and the 1 px caret stands at the left edge.
    Key(KI_HOME);
    context->Update();
    render.geometry.clear();
    context->Render();
    std::vector<std::pair<float, float>> spans;
    for (const auto& call : render.geometry)
        for (size_t q = 0; q + 3 < call.vertices.size(); q += 4)
            spans.push_back({call.vertices[q].position.x - left, call.vertices[q + 2].position.x - left});
    // Positions are relative to the field's left edge. The order is left open because the test
    // does not care whether the caret is drawn before or after the text.
    EXPECT_THAT(spans, ::testing::UnorderedElementsAre(std::pair{0.f, 5.f}, std::pair{5.f, 10.f}, std::pair{10.f, 15.f},
                                                       std::pair{15.f, 20.f}, std::pair{0.f, 1.f}));
}

// ---- select ----

constexpr const char* kSelectMarkup = "<div id='outside'>x</div>"
                                      "<select id='s'><option value='1'>One</option><option value='2'>Two</option>"
                                      "<option value='3'>Three</option></select>";

class SelectTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        Build(kSelectMarkup);
        select = static_cast<ElementFormControlSelect*>(document->GetElementById("s"));
        select->AddEventListener(EventId::Change, &changes);
    }
    Element* Part(const char* tag) {
        // The select's own parts are not counted as DOM children, so the loop has to ask for the
        // full count. A tag that is not found gives null.
        for (int i = 0; i < select->GetNumChildren(true); ++i)
            if (select->GetChild(i)->GetTagName() == tag) return select->GetChild(i);
        return nullptr;
    }
    // Relies on the value part being present and on its first child being a text node, as the cast
    // does not check.
    String ShownText() {
        Element* value = Part("selectvalue");
        return static_cast<ElementText*>(value->GetChild(0))->GetText();
    }
    // Takes the border box's corner plus half its size, cut to whole pixels. For the 100 by 20
    // select this is 50 px right of and 10 px below its corner.
    Vector2i CentreOf(Element* e) {
        const Vector2f p = e->GetAbsoluteOffset(BoxArea::Border);
        const Vector2f s = e->GetBox().GetSize(BoxArea::Border);
        return {int(p.x + s.x / 2), int(p.y + s.y / 2)};
    }
    void ClickOn(Element* e) {
        const Vector2i c = CentreOf(e);
        Click(c.x, c.y);
    }

    // Points into the markup built by SetUp. A test that replaces the document's markup has to
    // look up its own select, as the clipping test does with s2.
    ElementFormControlSelect* select = nullptr;
    ChangeListener changes;
};

TEST_F(SelectTest, SetValueShowsTheOptionsTextAndSendsNothing) {
    EXPECT_EQ(select->GetNumChildren(false), 0) << "options live in the list";
    EXPECT_EQ(select->GetNumOptions(), 3);
    // Value "2" belongs to the second option, so the selection index is 1 and the text shown is
    // "Two". The three differ, which keeps a mix-up between them from passing.
    select->SetValue("2");
    context->Update();
    EXPECT_EQ(ShownText(), "Two");
    EXPECT_EQ(select->GetSelection(), 1);
    EXPECT_TRUE(changes.values.empty());
    EXPECT_FALSE(select->GetOption(0)->IsVisible(true)) << "closed, the options are hidden";
}

TEST_F(SelectTest, ClickOpensThenChoosingAnOptionSendsChangeAndCloses) {
    ClickOn(select);
    ASSERT_TRUE(select->IsOpen());
    EXPECT_TRUE(Part("selectvalue")->IsPseudoClassSet("checked"));
    Element* three = select->GetOption(2);
    EXPECT_TRUE(three->IsVisible(true));
    // The list opens below the select.
    EXPECT_GE(select->GetOption(0)->GetAbsoluteTop(), select->GetAbsoluteTop() + 20 - 0.5f);

    ClickOn(three);
    EXPECT_THAT(changes.values, ElementsAre("3"));
    EXPECT_EQ(select->GetValue(), "3");
    EXPECT_FALSE(select->IsOpen());
    EXPECT_FALSE(Part("selectvalue")->IsPseudoClassSet("checked"));
    // The click landed on an option, yet focus goes back to the select, so the keyboard keeps
    // working on the control once the list is hidden.
    EXPECT_EQ(context->GetFocusElement(), select);
    EXPECT_EQ(ShownText(), "Three");
}

TEST_F(SelectTest, ClickOutsideClosesWithoutChange) {
    ClickOn(select);
    ASSERT_TRUE(select->IsOpen());
    // A point far from both the select and its open list.
    Click(900, 900);
    EXPECT_FALSE(select->IsOpen());
    EXPECT_TRUE(changes.values.empty());
}

TEST_F(SelectTest, DisabledSelectStaysShut) {
    select->SetAttribute("disabled", true);
    context->Update();
    ClickOn(select);
    EXPECT_FALSE(select->IsOpen());
}

TEST_F(SelectTest, RemoveChildOfAnOptionWorksThroughTheSelect) {
    Element* two = select->GetOption(1);
    // Options are not direct children of the select, so the call has to be passed on to the list
    // that holds them. The returned owner keeps the option alive for the pointer check.
    ElementPtr removed = select->RemoveChild(two);
    EXPECT_EQ(removed.get(), two);
    EXPECT_EQ(select->GetNumOptions(), 2);
}

TEST_F(SelectTest, OpenListInsideAnOverflowHiddenParentCanBeHit) {
    // The clip is 30 px high and the select fills 20 of them. With rows of 20 px the options start
    // 20, 40 and 60 px below the select's top, so the third is wholly outside the clip.
    SetSheet(String(kSheet) + "#clip { overflow: hidden; height: 30px; }");
    document->SetInnerRML("<div id='clip'><select id='s2'><option value='a'>A</option><option value='b'>B</option>"
                          "<option value='c'>C</option></select></div>");
    context->Update();
    auto* s2 = static_cast<ElementFormControlSelect*>(document->GetElementById("s2"));
    ChangeListener c2;
    s2->AddEventListener(EventId::Change, &c2);
    ClickOn(s2);
    ASSERT_TRUE(s2->IsOpen());
    Element* last = s2->GetOption(2);
    ASSERT_GT(last->GetAbsoluteTop(), 30) << "the option lies outside the clipping parent";
    ClickOn(last);
    EXPECT_THAT(c2.values, ElementsAre("c"));
    // And it is painted last, unclipped.
    render.geometry.clear();
    // Choosing an option closed the list, so it has to be opened again before it can be drawn.
    ClickOn(s2);
    context->Render();
    ASSERT_FALSE(render.geometry.empty());
    // The last call recorded is the one painted on top. Having no scissor shows that the parent's
    // clipping was not applied to it.
    EXPECT_FALSE(render.geometry.back().scissor.has_value());
}

TEST_F(SelectTest, KeyboardChoosesAnOption) {
    select->Focus();
    Key(KI_RETURN);
    context->Update();
    ASSERT_TRUE(select->IsOpen());
    // It takes two presses to reach index 1, because the first only steps from the select into the
    // list.
    Key(KI_DOWN);
    Key(KI_DOWN);
    EXPECT_EQ(context->GetFocusElement(), select->GetOption(1));
    Key(KI_RETURN);
    EXPECT_THAT(changes.values, ElementsAre("2"));
    EXPECT_FALSE(select->IsOpen());
    EXPECT_EQ(context->GetFocusElement(), select);
}

} // namespace
