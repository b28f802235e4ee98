// The controls file as the input layer reads it: whatever the bytes, the load never stops the
// program, the tables it leaves write back as JSON, and that JSON loads again into the same
// tables (a save after any load gives a file that loads as what was saved).

#include "quarninput/profiles.h"
#include "quarninput/profiles_file.h"

#include "quarn/safe_file.h"

#include "fuzz_support.h"

#include <sstream>

namespace {

nlohmann::json load_and_write(const nlohmann::json& root) {
    quarninput::reset_input_tables();
    quarninput::set_single_player_mode(true);
    quarninput::load_input_profiles_from_json(root);
    return quarninput::input_profiles_to_json();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    nlohmann::json root;
    if (!quarn::read_json_from_stream(stream, root)) {
        // The file and its backup are unreadable: the defaults.
        quarninput::reset_input_tables();
        quarninput::create_default_single_player_profiles();
        return 0;
    }
    const nlohmann::json first = load_and_write(root);
    std::string text;
    try {
        text = first.dump(4);
    } catch (const nlohmann::json::exception&) {
        fuzz::fail("the tables after a load cannot be written");
    }
    if (quarninput::get_sp_keyboard_profile_index() != 0 || quarninput::get_sp_controller_profile_index() != 1) {
        fuzz::fail("the single-player profiles are not the first two");
    }
    std::istringstream again(text);
    nlohmann::json reread;
    if (!quarn::read_json_from_stream(again, reread)) fuzz::fail("the written file does not read back");
    if (load_and_write(reread) != first) fuzz::fail("the written file loads as other tables");
    return 0;
}
