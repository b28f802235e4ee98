// The whole render hardware interface.
#pragma once

#include "ostrel/device_loss.h"
#include "ostrel/raytracing_programs.h"
#include "ostrel/render_builders.h"
#include "ostrel/render_formats.h"
#include "ostrel/render_interface.h"
#include "ostrel/render_records.h"
