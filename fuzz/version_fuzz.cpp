// Version texts from mods' manifests: a text that parses writes back as a text that parses to
// the same version; a refused text leaves the output as it was.

#include "quarn/version.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const quarn::Version sentinel{7, 8, 9, "-sentinel"};
    quarn::Version parsed = sentinel;
    if (!quarn::Version::from_string(text, parsed)) {
        if (!(parsed == sentinel)) fuzz::fail("a refused text changed the output");
        return 0;
    }
    if (parsed.major < 0 || parsed.major > 65535 || parsed.minor < 0 || parsed.minor > 65535 || parsed.patch < 0 ||
        parsed.patch > 65535) {
        fuzz::fail("a number outside 0..65535 was accepted");
    }
    quarn::Version again;
    if (!quarn::Version::from_string(parsed.to_string(), again) || !(again == parsed)) {
        fuzz::fail("a version does not read back from its text");
    }
    return 0;
}
