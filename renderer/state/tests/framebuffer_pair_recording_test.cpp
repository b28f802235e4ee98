// Tests of the framebuffer renderer's pair recording against the recording device.
#include <gtest/gtest.h>

#include "fake_command_worker.h"
#include "lumo/framebuffer_renderer.h"
