#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace t2 {

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine options;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argument, "--boot") == 0) {
            options.boot_requested = true;
        } else if (std::strcmp(argument, "--boot-after") == 0 && has_value) {
            options.boot_requested = true;
            options.boot_delay_seconds = std::strtod(argv[++i], nullptr);
        } else if (std::strcmp(argument, "--input") == 0 && has_value) {
            options.input_script = argv[++i];
        } else if (std::strcmp(argument, "--window") == 0 && has_value) {
            int width = options.window_width;
            int height = options.window_height;
            std::sscanf(argv[++i], "%dx%d", &width, &height);
            options.window_width = width;
            options.window_height = height;
        } else if (std::strcmp(argument, "--stacks") == 0 && has_value) {
            options.stacks_seconds = std::strtod(argv[++i], nullptr);
        }
    }
    return options;
}

} // namespace t2
