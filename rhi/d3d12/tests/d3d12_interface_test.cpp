#include <gtest/gtest.h>

#include "d3d12_backend.h"
#include "win32_seam.h"

namespace {

using namespace ostrel;

TEST(D3D12Interface, WithoutDxgiTheFactoryGivesNothingAndSaysWhyOnce) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateD3D12Interface(), nullptr);
    // The whole captured text is compared, so a second message would fail the test too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CreateDXGIFactory2 failed with error code 0x887A0004.\n");
}

TEST(D3D12Interface, AdapterChoice) {
    // The first candidate is taken even with no memory. After that more memory wins, but an exact,
    // case-sensitive name match beats memory and ends the search.
    const struct {
        bool anyChosen;
        uint64_t chosenMemory, candidateMemory;
        const char* name;
        const char* preferred;
        AdapterChoice choice;
    } cases[] = {
        {false, 0, 0, "A", "", AdapterChoice::TAKE},
        {true, 4096, 8192, "B", "", AdapterChoice::TAKE},
        {true, 8192, 8192, "B", "", AdapterChoice::KEEP}, // the first among equals stays
        {true, 8192, 1024, "Small", "Small", AdapterChoice::TAKE_AND_STOP},
        {true, 8192, 1024, "", "", AdapterChoice::TAKE_AND_STOP},
        {true, 8192, 1024, "small", "Small", AdapterChoice::KEEP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseAdapter(c.anyChosen, c.chosenMemory, c.candidateMemory, c.name, c.preferred), c.choice);
    }
}

TEST(D3D12Seam, Utf8RoundTripsThroughWideStrings) {
    const std::string text = "GPU \xC3\xA9\xE2\x82\xAC \xF0\x9F\x8E\xAE";
    const std::wstring wide = win32::utf8ToWide(text);
    EXPECT_EQ(win32::wideToUtf8(wide.c_str()), text);
    // The literal is split because \xFF followed directly by b would be read as one longer hex
    // escape.
    EXPECT_EQ(win32::wideToUtf8(win32::utf8ToWide("a\xFF"
                                                  "b")
                                    .c_str()),
              "a\xEF\xBF\xBD"
              "b");
    // An overlong form, a surrogate and a sequence cut short: one U+FFFD a byte.
    EXPECT_EQ(win32::utf8ToWide("\xC0\xAF\xED\xA0\x80\xE2\x82"), std::wstring(7, wchar_t(0xFFFD)));
    EXPECT_EQ(win32::wideToUtf8(nullptr), "");
}

TEST(D3D12Seam, NoRuntimeHere) {
    // Starts non-null to prove that the failing call clears it.
    void* device = reinterpret_cast<void*>(1);
    EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device8), &device),
              DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(win32::createEvent(), nullptr);
    EXPECT_EQ(win32::waitForSingleObject(nullptr, 100), win32::waitFailed);
    RECT rect{1, 2, 3, 4};
    EXPECT_FALSE(win32::getClientRect(0, &rect));
    EXPECT_EQ(rect.right, 0);
}

} // namespace
