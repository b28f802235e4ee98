#pragma once
// What the input layer's files share beyond the public headers.

#include <mutex>
#include <string>

namespace quarninput::detail {

// Guards the device table, the connected list and the committed player list's devices.
std::mutex& device_lock();

// The text with every invalid UTF-8 sequence replaced by U+FFFD; null reads as empty.
std::string valid_utf8(const char* text);

} // namespace quarninput::detail
