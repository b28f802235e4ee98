// Focus, the tab walk, key delivery and their default actions.
#include "test_listeners.h"

#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

namespace {

using namespace quarndoc;
using quarndoc_testing::RecordingListener;
using ::testing::ElementsAre;

// Moves focus by direct calls, Tab, navigation keys and showing or hiding documents, then checks
// which element the context reports and which listeners hear the keys. The context holds the
// focus, and it falls back to a document when the focused element is blurred or removed. Key
// presses go through the listeners before their default action, such as the Tab walk, takes place.
// Tests build their trees by hand and set properties directly on elements.
class FocusTest : public quarndoc_testing::DocFixture {
protected:
    Element* Stop(Element* parent, const std::string& id) {
        Element* e = Append(parent, "div", id);
        e->SetProperty(PropertyId::TabIndex, Property(1, Unit::KEYWORD));
        return e;
    }
    void Hide(Element* e) { e->SetProperty(PropertyId::Display, Property(0, Unit::KEYWORD)); }
    // The word "null" keeps having no focus apart from focus on an element without an id, such as
    // the fixture's document.
    std::string FocusId() { return context->GetFocusElement() ? context->GetFocusElement()->GetId() : "null"; }
};

TEST_F(FocusTest, FocusNeedsAVisibleFocusableElement) {
    Element* e = Append(document, "div", "e");
    EXPECT_TRUE(e->Focus());
    EXPECT_EQ(context->GetFocusElement(), e);
    EXPECT_TRUE(e->IsPseudoClassSet("focus"));
    e->Blur();
    EXPECT_EQ(context->GetFocusElement(), document);
    EXPECT_FALSE(e->IsPseudoClassSet("focus"));

    // A plain div takes focus by default, as shown above; this property switches that off for the
    // element.
    e->SetProperty(PropertyId::Focus, Property(0, Unit::KEYWORD));
    EXPECT_FALSE(e->Focus());
    e->RemoveProperty(PropertyId::Focus);
    // This div is child 1, after e, which is how the next line finds it. Its own child has no
    // display setting and is refused because of the parent.
    Hide(document->AppendChild(document->CreateElement("div")));
    Element* inside_hidden = Append(document->GetChild(1), "div");
    EXPECT_FALSE(inside_hidden->Focus()) << "an ancestor has display none";
    ElementPtr loose = document->CreateElement("div");
    EXPECT_FALSE(loose->Focus()) << "not in a document";
}

TEST_F(FocusTest, FocusAndBlurEventsGoToTheirElementsOnly) {
    Element* a = Append(document, "div", "a");
    Element* b = Append(document, "div", "b");
    RecordingListener la, lb, ldoc;
    for (EventId id : {EventId::Focus, EventId::Blur}) {
        a->AddEventListener(id, &la);
        b->AddEventListener(id, &lb);
        document->AddEventListener(id, &ldoc);
    }
    a->Focus();
    b->Focus();
    EXPECT_THAT(la.log, ElementsAre("a:target:focus", "a:target:blur"));
    EXPECT_THAT(lb.log, ElementsAre("b:target:focus"));
    // The document has no id, so its entry starts with a bare colon. It had focus before a did and
    // gets its own blur as target.
    EXPECT_THAT(ldoc.log, ElementsAre(":target:blur")) << "the document lost focus to a; nothing bubbled";
}

// One walk. A start of "doc" leaves focus on the document, and Tab is pressed once for each entry
// in expected.
struct TabCase {
    const char* name;
    const char* start;
    bool shift;
    std::vector<const char*> expected;
};

class TabWalkTest : public FocusTest, public ::testing::WithParamInterface<TabCase> {};

// Stops: a, c, e. b has tab-index none; the subtree under hidden (display none) and under
// invisible (visibility hidden) is skipped.
TEST_P(TabWalkTest, VisitsStopsInOrder) {
    const TabCase& c = GetParam();
    Stop(document, "a");
    Append(document, "div", "b");
    Element* hidden = Stop(document, "hidden");
    Stop(hidden, "in-hidden");
    Hide(hidden);
    Element* c_stop = Stop(document, "c");
    // Sits inside the stop c, so the walk has to look below a stop and still pass over this one
    // for its visibility.
    Stop(c_stop, "d-invisible")->SetProperty(PropertyId::Visibility, Property(1, Unit::KEYWORD));
    // This div is visible to the walk only as a parent: it is no stop itself, and the stop inside
    // it is skipped because visibility is inherited.
    Element* invisible = Append(document, "div", "invisible");
    invisible->SetProperty(PropertyId::Visibility, Property(1, Unit::KEYWORD));
    Stop(invisible, "in-invisible");
    Stop(document, "e");
    if (std::string(c.start) != "doc") document->GetElementById(c.start)->Focus();

    std::vector<std::string> visited;
    for (size_t i = 0; i < c.expected.size(); ++i) {
        context->ProcessKeyDown(KI_TAB, c.shift ? KM_SHIFT : 0);
        visited.push_back(FocusId());
    }
    EXPECT_THAT(visited, ::testing::ElementsAreArray(std::vector<std::string>(c.expected.begin(), c.expected.end())));
}

// Forward from e wraps to a, and backward from a wraps to e. From b, which is no stop, the walk
// begins again at a and does not carry on to c, the next stop in the tree.
INSTANTIATE_TEST_SUITE_P(Cases, TabWalkTest,
                         ::testing::Values(TabCase{"forward_from_document", "doc", false, {"a", "c", "e", "a"}},
                                           TabCase{"backward_wraps_to_last", "a", true, {"e", "c", "a", "e"}},
                                           TabCase{"backward_from_document", "doc", true, {"e", "c"}},
                                           TabCase{"forward_from_non_stop", "b", false, {"a", "c"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The context goes with its documents in reverse z-order: the focused later document leaves
// the focus as it goes, so the earlier document's elements never meet it (clean under ASan).
TEST_F(FocusTest, ContextTeardownWithFocusInALaterDocumentIsClean) {
    Append(Append(document, "div"), "div");
    ElementDocument* later = context->CreateDocument();
    Append(later, "div");
    later->Show();
    ASSERT_EQ(context->GetFocusElement(), later);
    // Tears the context down inside the test body, so the result can still be checked afterwards.
    Shutdown();
    EXPECT_EQ(GetContext("test"), nullptr);
}

TEST_F(FocusTest, StoppedTabKeepsFocus) {
    Element* a = Stop(document, "a");
    Stop(document, "b");
    a->Focus();
    RecordingListener stopper;
    // The key press bubbles from a up to the document, where it is stopped. The Tab walk runs only
    // for an event nobody stopped, so focus stays and the call returns false.
    stopper.action = [](Event& e) { e.StopPropagation(); };
    document->AddEventListener(EventId::Keydown, &stopper);
    EXPECT_FALSE(context->ProcessKeyDown(KI_TAB, 0));
    EXPECT_EQ(FocusId(), "a");
}

TEST_F(FocusTest, KeysGoToFocusElseTopDocument) {
    Element* a = Append(document, "div", "a");
    RecordingListener la, ldoc;
    int key = -1;
    std::string text;
    // Both variables are overwritten on each event, with the default when a parameter is missing.
    // The text event resets key to -1, so each value has to be checked right after the call that
    // sets it.
    la.action = [&](Event& e) {
        key = e.GetParameter<int>("key_identifier", -1);
        text = e.GetParameter<std::string>("text", "");
    };
    for (EventId id : {EventId::Keydown, EventId::Keyup, EventId::Textinput}) {
        a->AddEventListener(id, &la);
        document->AddEventListener(id, &ldoc);
    }
    a->Focus();
    context->ProcessKeyDown(KI_F, KM_CTRL);
    EXPECT_EQ(key, int(KI_F));
    context->ProcessTextInput("é");
    EXPECT_EQ(text, "é");
    context->ProcessKeyUp(KI_F, 0);
    EXPECT_THAT(la.log, ElementsAre("a:target:keydown", "a:target:textinput", "a:target:keyup"));
    EXPECT_FALSE(ldoc.log.empty()) << "keys bubble to the document";
}

TEST_F(FocusTest, ReturnClicksAndNavFollowsIds) {
    Element* a = Stop(document, "a");
    Element* b = Stop(document, "b");
    // The target is given as "#" plus an id, so Down moves from a straight to b whatever their
    // order in the tree.
    a->SetProperty(PropertyId::NavDown, Property(String("#b"), Unit::STRING));
    a->SetProperty(PropertyId::NavUp, Property(1, Unit::KEYWORD)); // auto: the library does nothing
    RecordingListener clicks;
    b->AddEventListener(EventId::Click, &clicks);
    a->Focus();
    context->ProcessKeyDown(KI_UP, 0);
    EXPECT_EQ(FocusId(), "a");
    context->ProcessKeyDown(KI_DOWN, 0);
    EXPECT_EQ(FocusId(), "b");
    // Focus is on b by now, so Return turns into a click there and not on a.
    context->ProcessKeyDown(KI_RETURN, 0);
    EXPECT_THAT(clicks.log, ElementsAre("b:target:click"));
}

TEST_F(FocusTest, ShowFocusesAutofocusAndHideMovesFocus) {
    ElementDocument* second = context->CreateDocument();
    Element* plain = Append(second, "div", "plain");
    Element* wanted = Append(second, "div", "wanted");
    wanted->SetAttribute("autofocus", "");
    (void)plain;
    // Without flags, Show picks the element marked autofocus, although a plain one comes before
    // it.
    second->Show();
    EXPECT_EQ(context->GetFocusElement(), wanted);
    EXPECT_EQ(context->GetTopDocument(), second);
    second->Hide();
    EXPECT_EQ(context->GetFocusElement(), document);
    // The Document flag overrides autofocus: the same document is shown again, and this time it
    // takes the focus itself.
    second->Show(ModalFlag::None, FocusFlag::Document);
    EXPECT_EQ(context->GetFocusElement(), second);
    document->PullToFront();
    EXPECT_EQ(context->GetTopDocument(), document);
}

TEST_F(FocusTest, RemovingTheFocusedSubtreeFocusesTheDocument) {
    Element* parent = Append(document, "div", "parent");
    Element* child = Append(parent, "div", "child");
    child->Focus();
    // The focus sits on a child of the removed element, so removal has to check the whole subtree.
    // The returned owner keeps both elements alive until the test ends.
    ElementPtr removed = document->RemoveChild(parent);
    EXPECT_EQ(context->GetFocusElement(), document);
    EXPECT_TRUE(document->IsPseudoClassSet("focus"));
    // The document's own record of its focused descendant has to be cleared too, or it would still
    // point into the removed subtree.
    EXPECT_EQ(document->GetFocusLeafNode(), document);
}

TEST_F(FocusTest, DocumentWithoutContext) {
    ElementDocument standalone;
    EXPECT_EQ(standalone.GetTagName(), "body");
    ElementPtr e = standalone.CreateElement("div");
    Element* raw = standalone.AppendChild(std::move(e));
    EXPECT_EQ(raw->GetOwnerDocument(), &standalone);
    EXPECT_EQ(raw->GetContext(), nullptr);
    // Focus is kept by the context, so without one there is nothing to take it. Show has no effect
    // for such a document either.
    EXPECT_FALSE(raw->Focus());
    standalone.Show();
    EXPECT_FALSE(standalone.IsShown());
}

TEST_F(FocusTest, SourcesResolveAgainstTheDocumentFolder) {
    document->SetSourceURL("assets/menu.rml");
    // The file name is dropped from the document's address and the rest, "assets/", is put in
    // front. Paths that start with "?" or "/" are left as they are.
    EXPECT_EQ(document->ResolveSource("icons/X.svg"), "assets/icons/X.svg");
    EXPECT_EQ(document->ResolveSource("?/mod_api/7"), "?/mod_api/7");
    EXPECT_EQ(document->ResolveSource("/abs/x.png"), "/abs/x.png");
}

class CountingPlugin : public Plugin {
public:
    // Selects the kinds of notification the plugin wants, here those about documents.
    int GetEventClasses() override { return kEvtDocument; }
    void OnDocumentLoad(ElementDocument* doc) override { loaded.push_back(doc); }
    std::vector<ElementDocument*> loaded;
};

TEST_F(FocusTest, PluginsHearDocumentLoads) {
    CountingPlugin plugin;
    RegisterPlugin(&plugin);
    ElementDocument* doc = context->CreateDocument();
    // The fixture's document existed before the plugin was registered, so only the new one is in
    // the list. Creating a document counts as a load even though no file is read.
    EXPECT_THAT(plugin.loaded, ElementsAre(doc));
    // The plugin lives on the stack and was registered by pointer, so it has to be taken off
    // before the test returns.
    UnregisterPlugin(&plugin);
}

} // namespace
