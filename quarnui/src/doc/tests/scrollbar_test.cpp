// Scrollbar interaction: a sliderbar drag, a track click, the arrows, and smooth scrolling.
#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

namespace {

using namespace quarndoc;

// The fixture lays out a scroller with a real scrollbar, and the tests drive it through mouse
// events or the fake clock and read the scroll offset back. Eight items of 50 px make 400 px of
// content in a 100 px box, so the offset runs from 0 to 300. SetUp runs an update before it looks
// for the bar's parts, and the tests need both thumb and track to be found.
class ScrollbarTest : public quarndoc_testing::DocFixture {
protected:
    // A 200x100 scroller with 400 px of content: the track is the bar's height less the arrows.
    void SetUp() override {
        DocFixture::SetUp();
        SetSheet(String(quarndoc_testing::kBaseSheetText) +
                 "div { display: block; } #s { width: 200px; height: 100px; overflow-y: auto; } "
                 "#content { height: 400px; } .item { height: 50px; }");
        String markup = "<div id='s'><div id='content'>";
        for (int i = 0; i < 8; ++i) markup += "<div class='item' id='c" + std::to_string(i) + "'></div>";
        document->SetInnerRML(markup + "</div></div>");
        context->Update();
        scroller = document->GetElementById("s");
        // The scrollbar is not among the ordinary children. It is counted only when true is
        // passed, and it comes last.
        Element* bar = scroller->GetChild(scroller->GetNumChildren(true) - 1);
        for (int i = 0; i < bar->GetNumChildren(true); ++i) {
            Element* part = bar->GetChild(i);
            if (part->GetTagName() == "sliderbar") thumb = part;
            if (part->GetTagName() == "slidertrack") track = part;
        }
        ASSERT_NE(thumb, nullptr);
        ASSERT_NE(track, nullptr);
    }
    // Whole pixels, since mouse positions are integers; the fraction is dropped.
    Vector2i Centre(Element* e) {
        const Vector2f p = e->GetAbsoluteOffset(BoxArea::Border);
        const Vector2f s = e->GetBox().GetSize(BoxArea::Border);
        return {int(p.x + s.x / 2), int(p.y + s.y / 2)};
    }

    Element* scroller = nullptr;
    Element* thumb = nullptr;
    Element* track = nullptr;
};

TEST_F(ScrollbarTest, SliderbarDragScrollsInProportion) {
    const Vector2i at = Centre(thumb);
    const float track_length = track->GetBox().GetSize(BoxArea::Border).y;
    context->ProcessMouseMove(at.x, at.y, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseMove(at.x, at.y + 10, 0);
    // The thumb's travel is scaled by content over track length. With a track of 80 px, a drag of
    // 10 px would scroll by 10 * 400 / 80 = 50.
    EXPECT_FLOAT_EQ(scroller->GetScrollTop(), 10 * 400 / track_length);
    context->ProcessMouseMove(at.x, at.y + 1000, 0);
    EXPECT_FLOAT_EQ(scroller->GetScrollTop(), 300) << "clamped to the range";
    context->ProcessMouseButtonUp(0, 0);
    context->ProcessMouseMove(at.x, at.y, 0);
    EXPECT_FLOAT_EQ(scroller->GetScrollTop(), 300) << "the drag ended with the release";
}

TEST_F(ScrollbarTest, TrackClickScrollsOnePage) {
    const Vector2f t = track->GetAbsoluteOffset(BoxArea::Border);
    const Vector2f size = track->GetBox().GetSize(BoxArea::Border);
    // The scroller is at the top, so a point 2 px above the track's lower end is below the thumb.
    const int x = int(t.x + size.x / 2), below = int(t.y + size.y - 2);
    context->ProcessMouseMove(x, below, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_FLOAT_EQ(scroller->GetScrollTop(), scroller->GetClientHeight());
}

TEST_F(ScrollbarTest, SmoothScrollIntoViewLandsAfter150ms) {
    // c5 spans 250 to 300. The nearest alignment brings its lower edge to the bottom of the view,
    // so the target is 300 - 100 = 200.
    document->GetElementById("c5")->ScrollIntoView(
        {ScrollAlignment::Nearest, ScrollAlignment::Nearest, ScrollBehavior::Smooth});
    context->Update();
    EXPECT_EQ(scroller->GetScrollTop(), 0) << "the easing starts where it is";
    system.time += 0.075;
    context->Update();
    const float halfway = scroller->GetScrollTop();
    EXPECT_GT(halfway, 100);
    EXPECT_LT(halfway, 200);
    system.time += 0.075;
    context->Update();
    EXPECT_EQ(scroller->GetScrollTop(), 200);
    // One more update takes up what the last scroll step left to do, so that the count after the
    // reset starts from rest.
    context->Update();
    context->ResetStats();
    context->Update();
    EXPECT_EQ(context->GetStats().position_updates, 0) << "finished: nothing more to do";
}

} // namespace
