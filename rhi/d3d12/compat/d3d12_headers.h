// The one include of the Direct3D 12 headers for the back end. On Linux they come from Debian's
// directx-headers-dev (with its Windows-type shims); on Windows the SDK's own headers stand here
// and dxgi_compat.h gives way to <dxgi1_6.h>.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <d3d12.h>
#include <dxgi1_6.h>
#else
#include <wsl/winadapter.h>
#include <directx/d3d12.h>
#include <directx/dxgiformat.h>
#include <dxguids/dxguids.h>
#include "dxgi_compat.h"
#endif
