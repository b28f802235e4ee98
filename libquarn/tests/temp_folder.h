#pragma once
// The runtime's tests know the harness's temporary folders under their older names.

#include "harness/temp_folder.h"

namespace quarn_test {
using harness::read_text;
using harness::TempFolder;
using harness::write_text;
} // namespace quarn_test
