#pragma once

#include "platform/virtual_memory.h"

namespace quarn {

// Reserves the 4 GiB RDRAM block without access and commits its first 512 MiB read/write.
// Empty when either step fails.
platform::Reservation reserve_rdram();

} // namespace quarn
