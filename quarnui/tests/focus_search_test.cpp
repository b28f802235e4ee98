// Tab-order focus search over documents built from markup.
#include "quarnui/focus_search.h"

#include <quarndoc_testing/doc_fixture.h>

#include <gtest/gtest.h>

namespace {

using quarnui::find_first_focus_target;
using quarnui::find_next_tab_element;
using quarnui::search_focus_subtree;

// Each test replaces the document's content through Build, looks elements up by id and compares
// them with what the searches return. Tab stops come from the style sheet's classes, not from the
// element type, so a plain div without class t is never one here.
class FocusSearch : public quarndoc_testing::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        // The base SetUp has to run first, since the sheet and the later markup go onto what it
        // prepares.
        SetSheet(".t { tab-index: auto; } .hidden { display: none; } .nofocus { focus: none; }");
    }
    void Build(const std::string& markup) {
        document->SetInnerRML(markup);
        // Styles must be brought up to date before a search, because tab-index, display and focus
        // are read from the sheet's rules. Elements from an earlier Build are gone, so look ids up
        // again afterwards.
        context->Update();
    }
    quarndoc::Element* Id(const char* id) { return document->GetElementById(id); }
};

// An autofocus tab stop beats document order: with a before b and the attribute on b, the result
// is b. Without the attribute the first tab stop wins, however deeply nested.
TEST_F(FocusSearch, FirstTargetTable) {
    struct Row {
        const char* markup;
        const char* expected; // null: none
    };
    const Row rows[] = {
        {"<div id='a' class='t' autofocus></div>", "a"},
        {"<div id='a' class='t'></div><div id='b' class='t' autofocus></div>", "b"},
        {"<div><div id='a' class='t'></div></div><div id='b' class='t'></div>", "a"},
        {"<div></div><div></div>", nullptr},
        // Not a tab stop: never chosen, even with the attribute.
        {"<div id='x' autofocus></div><div id='a' class='t'></div>", "a"},
        // A hidden container or one with focus none hides its tab stops.
        {"<div class='hidden'><div id='h' class='t' autofocus></div></div><div id='a' class='t'></div>", "a"},
        {"<div class='nofocus'><div id='n' class='t'></div></div><div id='a' class='t'></div>", "a"},
        {"<div class='nofocus'><div id='n' class='t'></div></div>", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.markup);
        Build(row.markup);
        quarndoc::Element* found = find_first_focus_target(document);
        // Null is split off because GetId() needs an element and a null expected string can't be
        // compared.
        if (row.expected == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetId(), row.expected);
        }
    }
}

TEST_F(FocusSearch, TabOrderWrapsBothWays) {
    Build("<div id='a' class='t'></div><div><div id='b' class='t'></div><div id='c' class='t'></div></div>"
          "<div id='d' class='t'></div>");
    EXPECT_EQ(find_next_tab_element(Id("a"), true), Id("b"));
    // c ends the nested div, so the search has to climb out to reach d.
    EXPECT_EQ(find_next_tab_element(Id("c"), true), Id("d"));
    EXPECT_EQ(find_next_tab_element(Id("d"), true), Id("a")) << "forward wraps to the first";
    EXPECT_EQ(find_next_tab_element(Id("a"), false), Id("d")) << "backward from the first wraps to the last";
    // Going backward enters the nested div from its end, giving c and not b.
    EXPECT_EQ(find_next_tab_element(Id("d"), false), Id("c"));
    // Starting at the document itself gives the first tab stop forward and the last one backward.
    EXPECT_EQ(find_next_tab_element(document, true), Id("a"));
    EXPECT_EQ(find_next_tab_element(document, false), Id("d"));
}

TEST_F(FocusSearch, ATabStopIsReturnedWithoutLookingAtItsChildren) {
    Build("<div id='outer' class='t'><div id='inner' class='t'></div></div>");
    EXPECT_EQ(search_focus_subtree(Id("outer"), true), Id("outer"));
    EXPECT_EQ(search_focus_subtree(Id("outer"), false), Id("outer"));
    Build("<div id='box'><div id='p' class='t'></div><div id='q' class='t'></div></div>");
    EXPECT_EQ(search_focus_subtree(Id("box"), true), Id("p"));
    EXPECT_EQ(search_focus_subtree(Id("box"), false), Id("q"));
}

// The start element is no tab stop either, so wrapping round must end in null and not return it.
TEST_F(FocusSearch, NoTabStopGivesNone) {
    Build("<div id='a'></div>");
    EXPECT_EQ(find_next_tab_element(Id("a"), true), nullptr);
    EXPECT_EQ(find_next_tab_element(Id("a"), false), nullptr);
}

} // namespace
