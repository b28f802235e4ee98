/*
 * Converts text between UTF-8 and wide strings, and wraps the system calls for the factory, events
 * and windows. Windows builds forward these calls; other builds compile stubs that report failure
 * and clear their outputs, including the two Direct3D 12 entry points at global scope.
 */
#include "win32_seam.h"

#include <platform/utf8.h>

namespace ostrel::win32 {

namespace {

void appendWide(std::wstring& out, uint32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            // Splits a code point into a surrogate pair: U+1F600 leaves 0xF600, whose top bits
            // give 0xD83D and low ten bits 0xDE00.
            cp -= 0x10000;
            out += wchar_t(0xD800 | (cp >> 10));
            out += wchar_t(0xDC00 | (cp & 0x3FF));
            return;
        }
    }
    out += wchar_t(cp);
}

} // namespace

std::wstring utf8ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (const char32_t cp : platform::decode_utf8(text, platform::InvalidUtf8::replace).code_points)
        appendWide(out, cp);
    return out;
}

std::string wideToUtf8(const WCHAR* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (size_t i = 0; text[i] != 0; i++) {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        if constexpr (sizeof(WCHAR) == 2) {
            // Reading one unit ahead stays inside the string: the current unit is not the
            // terminator, and a terminator there fails the range test.
            if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
                i++;
            }
        }
        // A lone surrogate or a value past U+10FFFF is written as U+FFFD.
        platform::append_utf8(out, cp);
    }
    return out;
}

#ifdef _WIN32

HRESULT createDXGIFactory2(UINT flags, REFIID riid, void** factory) { return CreateDXGIFactory2(flags, riid, factory); }
HANDLE createEvent() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }
bool setEvent(HANDLE event) { return SetEvent(event) != 0; }
DWORD waitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return handle != nullptr ? WaitForSingleObjectEx(handle, milliseconds, FALSE) : waitFailed;
}
void closeHandle(HANDLE handle) {
    if (handle != nullptr) CloseHandle(handle);
}
bool getClientRect(HWND window, RECT* rect) {
    if (GetClientRect(window, rect)) return true;
    *rect = RECT{};
    return false;
}

#else

// The factory pointer must not be null, unlike the output pointers of the Direct3D 12 stubs below.
HRESULT createDXGIFactory2(UINT, REFIID, void** factory) {
    *factory = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}
HANDLE createEvent() { return nullptr; }
bool setEvent(HANDLE) { return false; }
DWORD waitForSingleObject(HANDLE, DWORD) { return waitFailed; }
void closeHandle(HANDLE) {}
bool getClientRect(HWND, RECT* rect) {
    *rect = RECT{};
    return false;
}

#endif

} // namespace ostrel::win32

#ifndef _WIN32

// No Direct3D 12 runtime on this host.
HRESULT WINAPI D3D12CreateDevice(IUnknown*, D3D_FEATURE_LEVEL, REFIID, void** device) {
    // A null device pointer, which Direct3D 12 takes as a support test, is answered with the same
    // error.
    if (device != nullptr) *device = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

HRESULT WINAPI D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC*, D3D_ROOT_SIGNATURE_VERSION,
                                           ID3DBlob** blob, ID3DBlob** errorBlob) {
    // Both blobs are cleared, so a caller that prints or releases the error blob on failure finds
    // null.
    if (blob != nullptr) *blob = nullptr;
    if (errorBlob != nullptr) *errorBlob = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

#endif
