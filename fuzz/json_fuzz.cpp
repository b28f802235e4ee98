// The JSON reader every stored file goes through: any bytes either parse to a value that
// writes back and reads again as the same value, or are refused.

#include "quarn/safe_file.h"

#include <nlohmann/json.hpp>

#include "fuzz_support.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    nlohmann::json value;
    if (!quarn::read_json_from_stream(stream, value)) return 0;
    std::string text;
    try {
        text = value.dump(4);
    } catch (const nlohmann::json::exception&) {
        return 0; // a string that is not valid UTF-8 cannot be written; the save refuses it too
    }
    std::istringstream again(text);
    nlohmann::json reread;
    if (!quarn::read_json_from_stream(again, reread)) fuzz::fail("written JSON does not read back");
    if (reread != value) fuzz::fail("written JSON reads back as another value");
    return 0;
}
