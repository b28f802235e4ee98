// The free functions and Win32 calls the Direct3D 12 back end makes, in one place. On Windows
// each forwards to the platform; on Linux, where neither DXGI nor a Direct3D 12 runtime exists,
// each answers "unavailable" (DXGI_ERROR_UNSUPPORTED, a null handle, false), so the back end
// links and its factory returns an empty owner. D3D12CreateDevice and
// D3D12SerializeRootSignature keep the names d3d12.h declares; the seam defines them on Linux.
#pragma once

#include <cstdint>
#include <string>

#include "d3d12_headers.h"

namespace ostrel::win32 {

constexpr DWORD waitObject0 = 0;
constexpr DWORD waitTimeout = 0x102;
constexpr DWORD waitFailed = 0xFFFFFFFF;

HRESULT createDXGIFactory2(UINT flags, REFIID riid, void** factory);

// An auto-reset, initially unsignalled, unnamed event; null when events are unavailable.
HANDLE createEvent();
bool setEvent(HANDLE event);
// waitObject0, waitTimeout or waitFailed (also for a null handle).
DWORD waitForSingleObject(HANDLE handle, DWORD milliseconds);
void closeHandle(HANDLE handle);

// False when the window's client rectangle cannot be read; the rectangle is then zeroed.
bool getClientRect(HWND window, RECT* rect);

// UTF-8 to the platform's wide strings and back (UTF-16 on Windows, UTF-32 where wchar_t is 32
// bits). Malformed input bytes become U+FFFD.
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const WCHAR* text);

} // namespace ostrel::win32
