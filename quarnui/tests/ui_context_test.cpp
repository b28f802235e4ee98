// Contexts and their resource tables: keys, reuse, stale ids, the version wrap, a full table,
// opening across threads, the per-frame work, the base sheet and the fatal context errors.
#include "quarnui/slot_map.h"
#include "ui_fixture.h"

#include "harness/temp_folder.h"

#include <quarndoc/element_document.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

namespace {

using quarnui::ContextId;
using quarnui::ResourceId;
using quarnui::SlotMap;
using quarnui_testing::Probe;

// A key holds the slot index in its low 20 bits and the version above it. Versions start at 1, so
// the first key of slot 0 is 0x100000 and a key of 0 is not handed out.
constexpr uint32_t kVersion1 = 1u << 20;

TEST(SlotMap, FreedKeysWaitUntilMoreThan64AreQueued) {
    SlotMap<int> map;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 70; ++i) keys.push_back(*map.insert(i));
    EXPECT_EQ(keys[0], kVersion1);
    EXPECT_EQ(keys[69], kVersion1 | 69);

    ASSERT_TRUE(map.take(keys[0]));
    // Slots 0 to 69 are in use or freed, and one waiting key is below the threshold, so the map
    // opens slot 70.
    EXPECT_EQ(*map.insert(100), kVersion1 | 70) << "one freed key is not reused yet";
    // Keys 1 to 64 join key 0 in the queue, making 65, the first count above the threshold of 64.
    for (int i = 1; i <= 64; ++i) ASSERT_TRUE(map.take(keys[i]));
    EXPECT_EQ(map.freed_keys(), 65u);
    // 65 waiting: the oldest comes back with its version advanced.
    const uint32_t reused = *map.insert(200);
    // Freed slots come back in the order they were freed, so slot 0 is first, now with version 2.
    // The version is what tells the new key from keys[0], as the index is the same.
    EXPECT_EQ(reused, (2u << 20) | 0);
    EXPECT_EQ(*map.find(reused), 200);
    EXPECT_EQ(map.find(keys[0]), nullptr) << "the stale key does not reach the new value";
    EXPECT_FALSE(map.take(keys[0]));
}

TEST(SlotMap, VersionsWrapInBothPlacesSoEveryKeyFindsItsValue) {
    SlotMap<int> map;
    std::vector<uint32_t> keys;
    // 66 slots, all freed, keep the queue above the threshold for good: an insert leaves 65
    // waiting and the take brings it back to 66. No new slot is opened, and the same 66 go round
    // in turn.
    for (int i = 0; i < 66; ++i) keys.push_back(*map.insert(i));
    for (uint32_t key : keys) ASSERT_TRUE(map.take(key));
    // Each round hands out the oldest freed key and frees it again: slot 0 comes round every 66
    // rounds, so 1100 of its cycles take its version past 1023.
    uint32_t slot0_cycles = 0;
    std::vector<uint32_t> slot0_versions;
    for (int round = 0; slot0_cycles < 1100; ++round) {
        const uint32_t key = *map.insert(round);
        // The key handed out and the version kept in the slot have to wrap together. If one of
        // them went on to 1024 while the other went back to 1, a fresh key would not find its own
        // value.
        ASSERT_EQ(*map.find(key), round) << "round " << round;
        const uint32_t version = SlotMap<int>::version_of(key);
        ASSERT_NE(version, 0u);
        if (SlotMap<int>::index_of(key) == 0) {
            ++slot0_cycles;
            slot0_versions.push_back(version);
        }
        ASSERT_TRUE(map.take(key));
        ASSERT_EQ(map.find(key), nullptr);
    }
    // Slot 0 used version 1 in the setup, so the first version recorded here is 2 and entry i
    // holds i + 2. Entry 1021 is therefore the last one, 1023, and the next is the wrap.
    EXPECT_EQ(slot0_versions[1021], 1023u);
    EXPECT_EQ(slot0_versions[1022], 1u) << "after 1023 the version starts again at 1, never 0";
}

TEST(SlotMap, AFullMapRefusesInsteadOfOverflowingIntoTheVersionBits) {
    // A one-byte value keeps the more than a million entries small.
    SlotMap<uint8_t> map;
    uint32_t last = 0;
    // 256 * 4096 is 2^20, the number of indexes that fit in 20 bits, so the last slot is 0xFFFFF.
    for (uint32_t i = 0; i < 256u * 4096u; ++i) {
        auto key = map.insert(1);
        ASSERT_TRUE(key) << i;
        last = *key;
    }
    EXPECT_EQ(SlotMap<uint8_t>::index_of(last), 0xFFFFFu);
    EXPECT_EQ(SlotMap<uint8_t>::version_of(last), 1u);
    // The next index, 0x100000, would land on the lowest version bit. ORed with version 1 it would
    // give slot 0's own key, so insert has to come back empty.
    EXPECT_FALSE(map.insert(1));
}

class Contexts : public quarnui_testing::UiFixture {};

TEST_F(Contexts, RootAndFirstElementKeys) {
    ContextId ctx = quarnui::create_context();
    ctx.open();
    // The root takes slot 0 when the context is made, and its key has no element bit although it
    // is an element.
    EXPECT_EQ(ctx.get_root_element()->get_resource_id().value, kVersion1);
    Probe* probe = ctx.create_element<Probe>(ctx.get_root_element(), 0u);
    // Elements and styles share one table: the probe gets slot 1 and the style below slot 2. The
    // bit only marks the kind of resource and is not part of the slot number.
    EXPECT_EQ(probe->get_resource_id().value, quarnui::kElementBit | kVersion1 | 1u);
    // The id is the whole key in decimal, with the element bit and version included: 1074790401
    // for this probe.
    EXPECT_EQ(probe->get_id(), "Element-" + std::to_string(probe->get_resource_id().value));
    EXPECT_EQ(probe->get_base()->GetId(), probe->get_id());
    quarnui::Style* style = ctx.create_style();
    EXPECT_EQ(style->get_resource_id().value, kVersion1 | 2u) << "styles have bit 30 clear";
    ctx.close();
    // The document's relative sources resolve in the assets folder; a new context's document is hidden.
    EXPECT_EQ(ctx.get_document()->ResolveSource("icons/X.svg"), "assets/icons/X.svg");
    EXPECT_FALSE(ctx.get_document()->IsShown());
    EXPECT_EQ(quarnui::get_context_from_document(ctx.get_document()), ctx);
}

TEST_F(Contexts, StaleIdsFailEveryLookup) {
    ContextId ctx = quarnui::create_context();
    ctx.open();
    Probe* probe = ctx.create_element<Probe>(ctx.get_root_element(), 0u);
    const ResourceId stale = probe->get_resource_id();
    // The arrow on an id is a lookup in the open context, so this is a valid read now and a fatal
    // error once the element is gone.
    EXPECT_EQ(stale->get_resource_id(), stale);
    ctx.get_root_element()->remove_child(stale, true);
    EXPECT_EQ(context_error_of([&] { (void)stale->get_resource_id(); }),
              "Fatal error in mod - Failed to get a UI resource from the current open UI context.");
    // Opening over an open context is itself fatal, so this line relies on context_error_of coming
    // back with no context open. The later reopenings in this file rest on the same rule.
    ctx.open();
    EXPECT_EQ(context_error_of([&] { ctx.destroy_resource(stale); }),
              "Fatal error in mod - Attempted to destroy a UI resource that doesn't exist in the current context.");
    // Once the slot is handed out again, the old key still does not reach the new resource.
    ctx.open();
    std::vector<ResourceId> styles;
    // The probe's slot was freed first. The 65 styles take new slots, and freeing them makes 66
    // waiting, so the next resource gets the oldest, the probe's.
    for (int i = 0; i < 65; ++i) styles.push_back(ctx.create_style()->get_resource_id());
    for (ResourceId id : styles) ctx.destroy_resource(id);
    quarnui::Style* reused = ctx.create_style();
    // The mask compares the slot index alone. The two keys share a slot but differ in version and
    // element bit.
    EXPECT_EQ(reused->get_resource_id().value & 0xFFFFFu, stale.value & 0xFFFFFu);
    EXPECT_EQ(context_error_of([&] { (void)stale.as_element(); }),
              "Fatal error in mod - Failed to get a UI resource from the current open UI context.");
    ctx.open();
    // The counterpart to the failures above: the slot is healthy, and its current key finds the
    // new resource.
    EXPECT_EQ(reused->get_resource_id()->get_resource_id(), reused->get_resource_id());
    // A style is not an element.
    EXPECT_EQ(context_error_of([&] { (void)reused->get_resource_id().as_element(); }),
              "Fatal error in mod - Failed to get a UI resource from the current open UI context.");
}

TEST_F(Contexts, AFullResourceTableIsAFatalContextError) {
    ContextId ctx = quarnui::create_context();
    ctx.open();
    // The root holds one slot already.
    for (uint32_t i = 1; i < 256u * 4096u; ++i) ctx.reserve_resource_id(false);
    // The map refuses quietly by returning nothing; the context turns that into a fatal error, so
    // no caller receives an id without a slot.
    EXPECT_EQ(context_error_of([&] { ctx.reserve_resource_id(true); }),
              "Fatal error in mod - Internal error in UI context.");
}

TEST_F(Contexts, AContextWithoutADocumentGetsTheBuiltInEmptyOne) {
    ContextId ctx = quarnui::create_context_for_document(nullptr);
    quarndoc::ElementDocument* document = ctx.get_document();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTagName(), "");
    // The fallback document belongs to no context, so looking it up gives kNoContext. The next
    // line shows it is shared by such contexts, and so could not name one of them.
    EXPECT_EQ(quarnui::get_context_from_document(document), quarnui::kNoContext);
    EXPECT_EQ(quarnui::create_context_for_document(nullptr).get_document(), document);
}

TEST_F(Contexts, OpenAndCloseRules) {
    ContextId a = quarnui::create_context();
    ContextId b = quarnui::create_context();
    a.open();
    // The false tells the caller that it did not open the context and so should not close it.
    EXPECT_FALSE(a.open_if_not_already()) << "already open: left open";
    EXPECT_EQ(quarnui::get_current_context(), a);
    EXPECT_EQ(context_error_of([&] { b.reserve_resource_id(true); }),
              "Fatal error in mod - Attempted to create a UI resource in a different UI context than the one that's "
              "open.");
    b.open();
    // try_close returns the context it closed, or kNoContext when there was none, where close()
    // would be fatal.
    EXPECT_EQ(quarnui::try_close_current_context(), b);
    EXPECT_EQ(quarnui::try_close_current_context(), quarnui::kNoContext);
    EXPECT_EQ(context_error_of([&] { ContextId{0x12345}.open(); }),
              "Fatal error in mod - Attempted to open an invalid UI context.");
    // The capture flags tolerate an unknown id: reading gives false and setting does nothing. The
    // document and autofocus calls below are fatal for the same id.
    EXPECT_FALSE(ContextId{0x12345}.captures_input());
    ContextId{0x12345}.set_captures_input(false);
    // A new context captures input without being told to, and the flags for input and mouse are
    // set separately.
    EXPECT_TRUE(a.captures_input());
    a.set_captures_mouse(false);
    EXPECT_FALSE(a.captures_mouse());
    EXPECT_EQ(context_error_of([&] { (void)ContextId{0x12345}.get_document(); }),
              "Fatal error in mod - Attempted to get the document of an invalid UI context.");
    EXPECT_EQ(context_error_of([&] { (void)ContextId{0x12345}.get_autofocus_element(); }),
              "Fatal error in mod - Attempted to get the autofocus element of an invalid UI context.");
    EXPECT_EQ(context_error_of([&] { ContextId{0x12345}.set_autofocus_element(nullptr); }),
              "Fatal error in mod - Attempted to set the autofocus element of an invalid UI context.");
}

TEST_F(Contexts, ErrorsOfEachResourceOperation) {
    ContextId a = quarnui::create_context();
    ContextId b = quarnui::create_context();
    a.open();
    Probe* probe = a.create_element<Probe>(a.get_root_element(), 0u);
    // The rows start with nothing open. They hold on to the probe's pointer and read its id from
    // it, which needs no open context.
    a.close();
    struct Row {
        const char* name;
        // Opens b before the call, so that a's operation meets a context that is open but not its
        // own.
        bool open_other;
        std::function<void()> call;
        const char* message;
    };
    const Row rows[] = {
        {"update, none open", false, [&] { a.queue_element_update(probe->get_resource_id()); },
         "Attempted to update a UI element with no open UI context"},
        {"update, other open", true, [&] { a.queue_element_update(probe->get_resource_id()); },
         "Attempted to update a UI element in a different UI context than the one that's open"},
        {"text, none open", false, [&] { a.queue_set_text(probe, "x"); },
         "Attempted to set the text of a UI element with no open UI context"},
        {"text, other open", true, [&] { a.queue_set_text(probe, "x"); },
         "Attempted to set the text of a UI element in a different UI context than the one that's open"},
        {"get, none open", false, [&] { (void)probe->get_resource_id()->get_resource_id(); },
         "Attempted to get a UI resource with no open UI context"},
        {"destroy, none open", false, [&] { a.destroy_resource(probe->get_resource_id()); },
         "Attempted to destroy a UI resource with no open UI context"},
        {"destroy, other open", true, [&] { a.destroy_resource(probe->get_resource_id()); },
         "Attempted to destroy a UI resource in a different UI context than the one that's open"},
        {"per-frame work of a context not open", false, [&] { a.process_updates(); }, "Internal error in UI context"},
        {"update of an id not in the context", false,
         [&] {
             a.open();
             // Slot 77 was not handed out, so the lookup misses. A miss is reported as an element
             // of another context, even though the right one is open.
             a.queue_element_update(ResourceId{quarnui::kElementBit | kVersion1 | 77});
         },
         "Attempted to update a UI element in a different UI context than the one that's open"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Nothing closes b afterwards: the fatal error in the call has to leave no context open
        // for the next row.
        if (row.open_other) b.open();
        EXPECT_EQ(context_error_of(row.call), std::string("Fatal error in mod - ") + row.message + ".");
    }
    // A code outside the message table gets a fixed text rather than a read past its end.
    EXPECT_EQ(quarnui::context_error_message(21), std::string("Unknown UI context error"));
    EXPECT_EQ(context_error_of([] { quarnui::context_error(21); }), "Fatal error in mod - Unknown UI context error.");
}

// The real exit, with the exact texts; the message goes to standard error here so the death test
// can read it.
void die_with(const std::function<void()>& body) {
    // Runs in the death test's child process, so clearing the handler and replacing the sink does
    // not touch the parent, whose fixture still relies on its own.
    kalvane::set_fatal_handler(nullptr);
    quarnui::set_message_sink([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    body();
}

using ContextsDeathTest = Contexts;

// The alias gives the suite a name ending in DeathTest, which makes GoogleTest run it ahead of the
// ordinary suites, before their threads exist.
TEST_F(ContextsDeathTest, MisusesEndTheProgramWithStatus1) {
    // In this style the child starts the test program afresh and runs this test up to the
    // statement under test, instead of going on from a forked copy of a process that may have
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ContextId a = quarnui::create_context();
    ContextId b = quarnui::create_context();
    // This is a regular expression inside a C++ string: four backslashes match a single one in the
    // path, and the digits are left open so that moving code in the source does not break the
    // test.
    const std::string tail = "\\.\nExiting with exit status '1'\\. Function context_error, at file "
                             "quarnui\\\\src\\\\core\\\\ui_context:[0-9]+";
    EXPECT_EXIT(die_with([&] {
                    a.open();
                    b.open();
                }),
                ::testing::ExitedWithCode(1),
                "Fatal error in mod - Attempted to open a UI context without closing another UI context" + tail);
    // Contexts opened in the previous child were open in that process alone, so nothing is open
    // here.
    EXPECT_EXIT(die_with([&] { a.close(); }), ::testing::ExitedWithCode(1),
                "Fatal error in mod - Attempted to close a UI context without one being open" + tail);
    EXPECT_EXIT(die_with([&] {
                    a.open();
                    b.close();
                }),
                ::testing::ExitedWithCode(1),
                "Fatal error in mod - Attempted to close a different UI context than the one that's open" + tail);
    EXPECT_EXIT(die_with([] { quarnui::get_current_context(); }), ::testing::ExitedWithCode(1),
                "Fatal error in mod - Attempted to get the current UI context with no UI context open" + tail);
    EXPECT_EXIT(die_with([&] { a.reserve_resource_id(true); }), ::testing::ExitedWithCode(1),
                "Fatal error in mod - Attempted to create a UI resource with no open UI context" + tail);
    EXPECT_EXIT(die_with([&] {
                    b.open();
                    a.create_style();
                }),
                ::testing::ExitedWithCode(1),
                "Fatal error in mod - Attempted to create a UI resource in a different UI context than the one "
                "that's open" +
                    tail);
}

TEST_F(Contexts, ASecondThreadWaitsForTheOpenContext) {
    ContextId ctx = quarnui::create_context();
    ctx.open();
    std::atomic<bool> first_done{false};
    std::atomic<bool> saw_first_done{false};
    std::mutex m;
    std::condition_variable cv;
    bool trying = false;
    // The flag is set before open(), because open() is where this thread blocks. The first thread
    // thus knows that the second is about to try, not that it is already waiting.
    std::thread second([&] {
        {
            std::lock_guard lock(m);
            trying = true;
        }
        cv.notify_one();
        ContextId c = ctx;
        c.open();
        // Read while the context is held. If open() had come back early, first_done would most
        // likely still be false.
        saw_first_done = first_done.load();
        c.create_style();
        c.close();
    });
    {
        // Not an assertion: returning here would leave the context open and the thread waiting.
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return trying; }));
    }
    // Work of the first thread that the second one must not overlap.
    for (int i = 0; i < 100; ++i) ctx.create_style();
    // Has to come before close(). Once the context is closed the second thread may read the flag
    // at once, and with the two lines swapped it could see false although the locking was right.
    first_done = true;
    ctx.close();
    // The thread uses locals of this function by reference, so it must end before they go, and
    // joining also makes its result ready to read.
    second.join();
    EXPECT_TRUE(saw_first_done) << "the second thread got in while the context was open";
}

TEST_F(Contexts, PerFrameWorkDeliversUpdatesOnceAndTextsInOrder) {
    ContextId ctx = quarnui::create_context();
    ctx.open();
    Probe* probe = ctx.create_element<Probe>(ctx.get_root_element(), 0u, true);
    ctx.process_updates();
    EXPECT_EQ(probe->types(), std::vector{quarnui::EventType::Update}) << "a new element hears one Update";
    ctx.process_updates();
    // The count stays at 1: an update is delivered once and then forgotten, not repeated on later
    // frames.
    EXPECT_EQ(probe->events.size(), 1u);
    probe->queue_update();
    probe->queue_update();
    ctx.process_updates();
    // Two requests before one pass merge into a single event, so the count goes from 1 to 2 and
    // not to 3.
    EXPECT_EQ(probe->events.size(), 2u);

    // A style's key with the element bit forged on is not delivered to.
    quarnui::Style* style = ctx.create_style();
    // The style's slot is live, so queueing does not fail as it does for an unused slot. The kind
    // has to be checked on the resource itself during the pass, as the bit in the id can lie.
    ctx.queue_element_update(ResourceId{style->get_resource_id().value | quarnui::kElementBit});
    ctx.process_updates();

    probe->set_text("first");
    probe->set_text("second");
    ctx.process_updates();
    ctx.close();
    context->Update();
    // A single child shows that a text replaces the one before it. Appending would leave two.
    ASSERT_EQ(probe->get_base()->GetNumChildren(), 1);
    auto* text = dynamic_cast<quarndoc::ElementText*>(probe->get_base()->GetChild(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "second") << "the last text wins";
}

TEST_F(Contexts, FocusedElementSkipsFreeStandingStyles) {
    ContextId ctx = quarnui::create_context();
    ctx.get_document()->Show();
    ctx.open();
    // One style is made before the probe and one after it, so a search through the table meets
    // entries that are not elements on either side of the match.
    ctx.create_style();
    Probe* probe = ctx.create_element<Probe>(ctx.get_root_element(), 0u);
    probe->enable_focus();
    ctx.create_style();
    // The focused document matches the document's wrapper in the table (both have no id).
    ASSERT_NE(ctx.get_focused_element(), nullptr);
    EXPECT_EQ(ctx.get_focused_element()->get_base(), ctx.get_document());
    probe->focus();
    EXPECT_EQ(ctx.get_focused_element(), probe);
    ctx.close();
}

// The autofocus element, its parent destroyed (a settings page left for another tab): the
// context no longer names it, so the next show cannot focus a freed element; another stays.
TEST_F(Contexts, ADestroyedAutofocusElementIsForgotten) {
    ContextId ctx = quarnui::create_context();
    ctx.open();
    Probe* page = ctx.create_element<Probe>(ctx.get_root_element(), 0u);
    Probe* first = ctx.create_element<Probe>(page, 0u);
    Probe* kept = ctx.create_element<Probe>(ctx.get_root_element(), 0u);
    ctx.set_autofocus_element(first);
    // The autofocus element is destroyed through its parent, not by its own id, so the check has
    // to happen for the elements below the removed one as well.
    ctx.get_root_element()->remove_child(page->get_resource_id(), true);
    EXPECT_EQ(ctx.get_autofocus_element(), nullptr);
    ctx.set_autofocus_element(kept);
    Probe* other = ctx.create_element<Probe>(ctx.get_root_element(), 0u);
    ctx.get_root_element()->remove_child(other->get_resource_id(), true);
    // Destroying an unrelated element leaves the choice alone: the context compares the destroyed
    // element with its autofocus element and does not clear on every removal.
    EXPECT_EQ(ctx.get_autofocus_element(), kept);
    ctx.close();
}

TEST_F(Contexts, BaseSheetIsTheBodyRuleThenTheFile) {
    harness::TempFolder folder;
    const auto path = folder.path() / "quarn.rcss";
    // The stream is a temporary, closed at the end of this statement, so the rule is on disk
    // before the sheet is loaded.
    std::ofstream(path) << "#window { color: #102030; }\n";
    quarnui::load_base_style_sheet(path);
    ContextId ctx = quarnui::create_context();
    ctx.get_document()->Show();
    ctx.open();
    Probe* probe = ctx.create_element<Probe>(ctx.get_root_element(), 0u);
    // Replaces the generated "Element-" id on the library's element, so that the #window selector
    // of the file matches it.
    probe->get_base()->SetId("window");
    ctx.close();
    // Styles are worked out in the library's Update; without it the computed values would not show
    // the new id yet.
    context->Update();
    EXPECT_EQ(probe->get_base()->GetComputedValues().color(), (quarndoc::Colourb{0x10, 0x20, 0x30, 0xFF}));
    // The body rule: 20 dp text.
    EXPECT_EQ(ctx.get_document()->GetComputedValues().font_size(), 20.0f);

    EXPECT_EQ(Warnings(), 0);
    quarnui::load_base_style_sheet(folder.path() / "missing.rcss");
    EXPECT_EQ(Warnings(), 1) << "a missing file is one log line";
    // A context made after the failed load still gets the 20 dp of the body rule, since that part
    // is built in and does not depend on the file.
    ContextId other = quarnui::create_context();
    other.get_document()->Show();
    context->Update();
    EXPECT_EQ(other.get_document()->GetComputedValues().font_size(), 20.0f);
}

} // namespace

namespace {

// A game thread builds into a shown context while another thread draws frames as the draw hook
// does (UI mutex for the whole frame, each context opened for its per-frame work, then the
// library's Update and Render). Opening takes the UI mutex before the context's lock, so the
// library never runs on two threads at once and the two orders cannot deadlock.
TEST_F(Contexts, AGameThreadBuildsWhileFramesAreDrawn) {
    ContextId ctx = quarnui::create_context();
    ctx.get_document()->Show();
    std::atomic<bool> building{true};
    std::atomic<int> frames{0};
    std::thread renderer([&] {
        // The frame count keeps the loop going for at least three frames even if the other thread
        // finishes its rows before this one starts.
        while (building || frames < 3) {
            // The frame holds this mutex and open() takes it again on the same thread, so it must
            // be one that its owner can lock repeatedly. Both threads then take the UI mutex first
            // and the context second.
            std::lock_guard frame(quarnui::ui_mutex());
            ContextId c = ctx;
            c.open();
            c.process_updates();
            c.close();
            // The context is already closed, but the UI mutex is still held, and that is what
            // keeps the game thread from changing the document during Update and Render.
            context->Update();
            context->Render();
            ++frames;
        }
    });
    std::thread game([&] {
        ContextId c = ctx;
        for (int i = 0; i < 200; ++i) {
            // The context is opened and closed for each row, not once around the loop, so that
            // frames can fall between rows and meet a half-built list.
            c.open();
            Probe* row = c.create_element<Probe>(c.get_root_element(), 0u, true);
            row->set_width(10, quarnui::Unit::Dp);
            row->set_text("row " + std::to_string(i));
            // The row is destroyed in the same opening that gave it a text and, being new, an
            // update. Later passes must cope with requests made for an element that is gone.
            if (i % 3 == 0) c.get_root_element()->remove_child(row->get_resource_id(), true);
            c.close();
        }
        building = false;
    });
    game.join();
    renderer.join();
    ctx.open();
    // A final pass for whatever was queued after the renderer's last frame.
    ctx.process_updates();
    // Rows 0, 3, 6 up to 198 were removed, 67 of them, which leaves 133 of the 200.
    EXPECT_EQ(ctx.get_root_element()->get_children().size(), 133u);
    ctx.close();
    context->Update();
    // The document's own child count has to agree with the wrapper's list. A difference would mean
    // that an element was left behind or lost in one of the two trees.
    EXPECT_EQ(ctx.get_document()->GetNumChildren(), 133);
}

} // namespace
