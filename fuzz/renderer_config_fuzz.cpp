// The renderer's configuration text, of any shape: the reader never throws, a failed read leaves the
// defaults, and a validated record written out reads back as exactly the same record.
//
// Input: the text of "lumo.json".

#include "lumo/user_configuration.h"

#include "fuzz_support.h"

#include <sstream>

namespace {

bool quietRead(std::istream& stream, Lumo::UserConfiguration& configuration) {
    const fuzz::QuietStandardError quiet;
    return Lumo::readConfiguration(stream, configuration);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    Lumo::UserConfiguration configuration;
    if (!quietRead(text, configuration) && !(configuration == Lumo::UserConfiguration())) {
        fuzz::fail("a failed read did not leave the defaults");
    }
    configuration.validate();
    std::ostringstream written;
    if (!Lumo::writeConfiguration(configuration, written)) {
        fuzz::fail("writing to a string stream failed");
    }
    std::istringstream again(written.str());
    Lumo::UserConfiguration reread;
    if (!quietRead(again, reread) || !(reread == configuration)) {
        fuzz::fail("a written configuration did not read back as the same record");
    }
    return 0;
}
