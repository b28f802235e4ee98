#pragma once
// Where a JSON text goes wrong, said in the program's words for the person who wrote it.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quarn {

// "line 3, column 14: expected ',' or '}'" for the first fault of `text` as the JSON grammar reads
// it (no comments; a UTF-8 byte-order mark at the start is allowed; as for the JSON library, a NUL
// between tokens ends the text; a number beyond a double's range is a fault too), columns counted
// in characters from 1. Empty when the grammar finds no fault.
std::string find_json_syntax_error(std::string_view text);

// The same for a text the JSON library refused with `error`: the grammar's fault when it finds
// one, otherwise the place the library stopped at and what it could not take there.
std::string describe_json_error(std::string_view text, const nlohmann::json::exception& error);

} // namespace quarn
