/*
 * Builds the state header into the tests behind one empty test.
 */
#include <gtest/gtest.h>
#include "lumo/state.h"
TEST(DrawCalls, Placeholder) {}
