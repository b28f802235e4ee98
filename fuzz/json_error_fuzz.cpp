// The description of a JSON fault a mod author reads: for any bytes, the grammar check finds a
// fault exactly when the JSON library refuses the text, and says where in the program's words.

#include "../libquarn/src/json_error.h"

#include "fuzz_support.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string fault = quarn::find_json_syntax_error(text);
    const bool accepted = nlohmann::json::accept(text);
    if (accepted != fault.empty())
        fuzz::fail(accepted ? "a fault found in JSON the library reads" : "no fault found in text the library refuses");
    if (!fault.empty() && fault.rfind("line ", 0) != 0) fuzz::fail("a fault without its place");
    return 0;
}
