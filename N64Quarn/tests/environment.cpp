/*
 * Registers the decoder environment with GoogleTest during static initialisation, before main.
 */
#include "support/mod_fixture.h"

namespace {
[[maybe_unused]] auto* const decoder_environment =
    ::testing::AddGlobalTestEnvironment(new N64Quarn::test::DecoderEnvironment);
}
