// Turns the game's function list and section list into the slot table, the func_<ADDRESS>
// calls through the slots, the placeholders and the FuncEntry tables; and checks that the list's
// behaviour column agrees with the bodies the game areas define.
//
// usage: gen_game_functions <functions.tsv> <sections.tsv> <output folder>
//        gen_game_functions --check <functions.tsv> <source list> <stamp>
//
// The check reads every source file named in <source list> (one path a line), finds each
// definition `void func_<ADDRESS>_body(...) {`, and refuses the list unless every known row has
// exactly one, no unknown or supplied row has any, and every body has a row. It writes <stamp>
// when the list agrees.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Function {
    std::uint32_t address;
    std::uint32_t section;
    std::string area;
    bool known;
    // A console routine that the runtime supplies natively: its qualified name, else empty. Its
    // slot holds the routine, it has no placeholder, and its MIPS size is 0.
    std::string supplied;
    // Why an unknown function stays a placeholder, else empty.
    std::string reason;
    std::string where; // its row, for messages
};

// "ns::name" as a declaration in its namespace.
std::string declare_routine(const std::string& qualified) {
    const std::size_t split = qualified.rfind("::");
    const std::string name = split == std::string::npos ? qualified : qualified.substr(split + 2);
    const std::string decl = "void " + name + "(std::uint8_t* rdram, CpuContext* ctx);";
    if (split == std::string::npos) return decl + "\n";
    return "namespace " + qualified.substr(0, split) + " { " + decl + " }\n";
}

struct Section {
    std::uint32_t index;
    std::uint32_t rom;
    std::uint32_t ram;
    std::uint32_t size;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "gen_game_functions: " << message << "\n";
    std::exit(1);
}

// One line of a list: its fields and where it stands, for messages.
struct Row {
    std::string where; // "<file>:<line>"
    std::vector<std::string> fields;
};

std::uint32_t parse_number(const std::string& text, const Row& row) {
    try {
        std::size_t used = 0;
        unsigned long v = std::stoul(text, &used, 0);
        if (used != text.size() || v > 0xFFFFFFFFul) throw std::out_of_range(text);
        return static_cast<std::uint32_t>(v);
    } catch (const std::exception&) {
        fail(row.where + ": bad number '" + text + "'");
    }
}

// The game's own areas (one library each), "port" for the port's own routines in the game's
// sections, "os" for the console routines the runtime supplies, and "unknown" where the area is
// not known yet.
const std::set<std::string> areas = {"utilities", "boot",  "engine",    "data", "script", "motion", "graphics",
                                     "effects",   "audio", "microcode", "sdk",  "port",   "os",     "unknown"};
// "supplied": a console routine the runtime supplies, named in a fifth column; "unknown": no body
// yet, the reason in a fifth column.
const std::set<std::string> behaviours = {"known", "unknown", "supplied"};

const std::string& one_of(const std::set<std::string>& allowed, const std::string& text, const char* column,
                          const Row& row) {
    if (allowed.count(text) == 0) {
        std::string names;
        for (const std::string& name : allowed) names += (names.empty() ? "" : ", ") + name;
        fail(row.where + ": unknown " + column + " '" + text + "' (one of: " + names + ")");
    }
    return text;
}

std::vector<Row> read_rows(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot open " + path);
    std::vector<Row> rows;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        Row row{path + ":" + std::to_string(number), {}};
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) row.fields.push_back(field);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", v);
    return buffer;
}

// A C++ string literal of a list field (tabs and newlines cannot occur in one).
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void write_if_changed(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream existing;
        existing << in.rdbuf();
        if (existing.str() == text) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.good()) fail("cannot write " + path);
}

// The function list, each row checked on its own, sorted by address.
std::vector<Function> read_functions(const std::string& path) {
    std::vector<Function> functions;
    std::set<std::uint32_t> seen;
    for (const Row& row : read_rows(path)) {
        const auto& fields = row.fields;
        if (fields.size() < 4 || fields.size() > 5) fail(row.where + ": a function row needs 4 or 5 fields");
        const std::string& behaviour = one_of(behaviours, fields[3], "behaviour", row);
        Function f{parse_number(fields[0], row),
                   parse_number(fields[1], row),
                   one_of(areas, fields[2], "area", row),
                   behaviour != "unknown",
                   {},
                   {},
                   row.where};
        const std::string fifth = fields.size() == 5 ? fields[4] : std::string();
        const std::string name = "function 0x" + hex(f.address);
        if (behaviour == "supplied") {
            if (fifth.empty()) fail(row.where + ": supplied " + name + " names no routine");
            f.supplied = fifth;
        } else if (behaviour == "unknown") {
            if (fifth.empty()) fail(row.where + ": unknown " + name + " gives no reason why it has no body");
            f.reason = fifth;
        } else if (!fifth.empty()) {
            fail(row.where + ": known " + name + " has a fifth field '" + fifth + "'");
        }
        if (!seen.insert(f.address).second) fail(row.where + ": " + name + " listed twice");
        functions.push_back(f);
    }
    std::sort(functions.begin(), functions.end(),
              [](const Function& a, const Function& b) { return a.address < b.address; });
    return functions;
}

// The text of a source file with its comments, string and character literals blanked (lines
// kept), so that a body named in a comment or a message is not taken for a definition.
std::string code_only(const std::string& text) {
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto blank_until = [&](std::size_t end) {
            for (; i < end && i < out.size(); ++i) {
                if (out[i] != '\n') out[i] = ' ';
            }
            --i;
        };
        if (out.compare(i, 2, "//") == 0) {
            blank_until(out.find('\n', i));
        } else if (out.compare(i, 2, "/*") == 0) {
            const std::size_t close = out.find("*/", i + 2);
            blank_until(close == std::string::npos ? out.size() : close + 2);
        } else if (out[i] == '"' || out[i] == '\'') {
            const char quote = out[i];
            std::size_t j = i + 1;
            while (j < out.size() && out[j] != quote && out[j] != '\n') j += out[j] == '\\' ? 2 : 1;
            blank_until(std::min(j + 1, out.size()));
        }
    }
    return out;
}

// Every definition `void func_<ADDRESS>_body(...) {` in a source file, by address, with its line.
void find_bodies(const std::string& path, std::map<std::uint32_t, std::vector<std::string>>& bodies) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open " + path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string code = code_only(text.str());
    const std::string prefix = "func_";
    const std::string suffix = "_body";
    for (std::size_t at = code.find(prefix); at != std::string::npos; at = code.find(prefix, at + 1)) {
        const std::size_t digits = at + prefix.size();
        if (digits + 8 + suffix.size() > code.size()) break;
        const std::string address = code.substr(digits, 8);
        if (address.find_first_not_of("0123456789ABCDEF") != std::string::npos) continue;
        if (code.compare(digits + 8, suffix.size(), suffix) != 0) continue;
        // Preceded by `void` as a word, followed by a parameter list and an opening brace.
        std::size_t before = code.find_last_not_of(" \t\r\n", at == 0 ? 0 : at - 1);
        if (at == 0 || before == std::string::npos || before < 3 || code.compare(before - 3, 4, "void") != 0) continue;
        if (before >= 4 && (std::isalnum(static_cast<unsigned char>(code[before - 4])) || code[before - 4] == '_'))
            continue;
        std::size_t open = code.find_first_not_of(" \t\r\n", digits + 8 + suffix.size());
        if (open == std::string::npos || code[open] != '(') continue;
        const std::size_t close = code.find(')', open);
        if (close == std::string::npos) continue;
        const std::size_t next = code.find_first_not_of(" \t\r\n", close + 1);
        if (next == std::string::npos || code[next] != '{') continue;
        const long line = 1 + std::count(code.begin(), code.begin() + static_cast<long>(at), '\n');
        bodies[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))].push_back(path + ":" +
                                                                                       std::to_string(line));
    }
}

// Refuses a list whose behaviour column disagrees with the bodies the sources define, naming
// every disagreement; writes the stamp when they agree.
int check(const std::string& list, const std::string& source_list, const std::string& stamp) {
    const std::vector<Function> functions = read_functions(list);
    std::map<std::uint32_t, std::vector<std::string>> bodies;
    std::ifstream sources(source_list);
    if (!sources) fail("cannot open " + source_list);
    for (std::string path; std::getline(sources, path);) {
        if (!path.empty()) find_bodies(path, bodies);
    }
    auto joined = [](const std::vector<std::string>& places) {
        std::string text;
        for (const std::string& place : places) text += (text.empty() ? "" : ", ") + place;
        return text;
    };
    std::vector<std::string> errors;
    std::set<std::uint32_t> listed;
    for (const Function& f : functions) {
        listed.insert(f.address);
        const auto it = bodies.find(f.address);
        const std::size_t count = it == bodies.end() ? 0 : it->second.size();
        const std::string name = "function 0x" + hex(f.address);
        if (!f.supplied.empty()) {
            if (count != 0) errors.push_back(f.where + ": supplied " + name + " has a body at " + joined(it->second));
        } else if (f.known) {
            if (count == 0) errors.push_back(f.where + ": known " + name + " has no body");
            if (count > 1)
                errors.push_back(f.where + ": known " + name + " has " + std::to_string(count) +
                                 " bodies: " + joined(it->second));
        } else if (count != 0) {
            errors.push_back(f.where + ": unknown " + name + " has a body at " + joined(it->second));
        }
    }
    for (const auto& [address, places] : bodies) {
        if (listed.count(address) == 0)
            errors.push_back(places.front() + ": body of function 0x" + hex(address) + " has no row in " + list);
    }
    if (!errors.empty()) {
        for (const std::string& e : errors) std::cerr << "gen_game_functions: " << e << "\n";
        return 1;
    }
    std::ofstream out(stamp, std::ios::trunc);
    out << functions.size() << " functions agree with their bodies\n";
    if (!out.good()) fail("cannot write " + stamp);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--check") return check(argv[2], argv[3], argv[4]);
    if (argc != 4)
        fail("usage: gen_game_functions <functions.tsv> <sections.tsv> <output folder>\n"
             "       gen_game_functions --check <functions.tsv> <source list> <stamp>");
    const std::string out_dir = argv[3];

    std::map<std::uint32_t, Section> sections;
    for (const Row& row : read_rows(argv[2])) {
        const auto& f = row.fields;
        if (f.size() != 4) fail(row.where + ": a section row needs 4 fields");
        Section s{parse_number(f[0], row), parse_number(f[1], row), parse_number(f[2], row), parse_number(f[3], row)};
        if (!sections.emplace(s.index, s).second)
            fail(row.where + ": section " + std::to_string(s.index) + " listed twice");
    }

    const std::vector<Function> functions = read_functions(argv[1]);
    for (const Function& f : functions) {
        auto it = sections.find(f.section);
        if (it == sections.end()) fail(f.where + ": function 0x" + hex(f.address) + " names an unknown section");
        const Section& s = it->second;
        if (f.address < s.ram || f.address >= s.ram + s.size)
            fail(f.where + ": function 0x" + hex(f.address) + " lies outside its section");
    }

    // Header: the body declarations and the calls through the slots.
    std::ostringstream h;
    h << "#pragma once\n// Generated from the game's function list; do not edit.\n\n"
         "#include \"quarn/cpu_context.h\"\n\n#include <cstddef>\n#include <cstdint>\n\n"
         "namespace quarn::game_code {\n"
         "inline constexpr std::size_t function_count = "
      << functions.size()
      << ";\n"
         "// One slot per game function, in ascending address order.\n"
         "extern GameFunction slots[function_count];\n"
         "} // namespace quarn::game_code\n\n"
         "// Hand-written bodies are defined as `void func_<ADDRESS>_body(uint8_t* rdram, CpuContext* ctx)`;\n"
         "// a function without one keeps its placeholder.\nextern \"C\" {\n";
    for (const Function& f : functions) {
        if (f.supplied.empty()) h << "void func_" << hex(f.address) << "_body(std::uint8_t* rdram, CpuContext* ctx);\n";
    }
    h << "}\n\n";
    // A test build's call check notes each call through a slot and clobbers the argument
    // registers on its return (quarn/call_check.h). The call is always inlined, so that the
    // return address of a call out of a body lies in that body.
    h << "#if QUARN_CALL_CHECKS\n#include \"quarn/call_check.h\"\n#define QUARN_SLOT_CALL(address) "
         "quarn::call_check::SlotCall quarn_slot_call_(ctx, address)\n#else\n#define QUARN_SLOT_CALL(address) "
         "((void)0)\n#endif\n\n";
    for (std::size_t i = 0; i < functions.size(); ++i) {
        h << "[[gnu::always_inline]] inline void func_" << hex(functions[i].address)
          << "(std::uint8_t* rdram, CpuContext* ctx) { QUARN_SLOT_CALL(0x"
          << hex(functions[i].address) << "u); quarn::game_code::slots[" << i << "](rdram, ctx); }\n";
    }
    write_if_changed(out_dir + "/game_functions.h", h.str());

    // Placeholders: weak bodies that stop the program until a real body replaces them.
    std::ostringstream p;
    p << "// Generated from the game's function list; do not edit.\n"
         "#include \"game_functions.h\"\n#include \"quarniled/placeholder.h\"\n\nextern \"C\" {\n";
    for (const Function& f : functions) {
        if (!f.supplied.empty()) continue;
        const std::string a = hex(f.address);
        p << "void quarn_placeholder_" << a << "(std::uint8_t*, CpuContext*) { quarn::game_code::not_built(0x" << a
          << "u); }\n"
          << "__attribute__((weak, alias(\"quarn_placeholder_" << a << "\"))) void func_" << a
          << "_body(std::uint8_t* rdram, CpuContext* ctx);\n";
    }
    p << "}\n";
    write_if_changed(out_dir + "/game_placeholders.cpp", p.str());

    // Slots, the built table, the placeholder table and the section tables.
    std::ostringstream s;
    s << "// Generated from the game's function list; do not edit.\n"
         "#include \"game_functions.h\"\n#include \"quarniled/game_code.h\"\n\n"
         "extern \"C\" {\n";
    for (const Function& f : functions) {
        if (f.supplied.empty()) s << "void quarn_placeholder_" << hex(f.address) << "(std::uint8_t*, CpuContext*);\n";
    }
    s << "}\n\n";
    std::set<std::string> declared;
    for (const Function& f : functions) {
        if (!f.supplied.empty() && declared.insert(f.supplied).second) s << declare_routine(f.supplied);
    }
    // What a slot holds at start: the routine of a supplied function, else the body.
    auto start_value = [](const Function& f) {
        return f.supplied.empty() ? "func_" + hex(f.address) + "_body" : "::" + f.supplied;
    };
    s << "\nnamespace quarn::game_code {\n\nGameFunction slots[function_count] = {\n";
    for (const Function& f : functions) s << "    " << start_value(f) << ",\n";
    s << "};\n\nnamespace {\nconst GameFunction built[function_count] = {\n";
    for (const Function& f : functions) s << "    " << start_value(f) << ",\n";
    s << "};\n// Null for supplied functions, which have no placeholder.\n"
         "const GameFunction placeholders[function_count] = {\n";
    for (const Function& f : functions) {
        s << "    " << (f.supplied.empty() ? "quarn_placeholder_" + hex(f.address) : std::string("nullptr")) << ",\n";
    }
    s << "};\nconst std::uint32_t addresses[function_count] = {\n";
    for (const Function& f : functions) s << "    0x" << hex(f.address) << "u,\n";
    s << "};\nconst char* const areas[function_count] = {\n";
    for (const Function& f : functions) s << "    \"" << f.area << "\",\n";
    s << "};\nconst bool known[function_count] = {\n";
    for (const Function& f : functions) s << "    " << (f.known ? "true" : "false") << ",\n";
    s << "};\nconst bool supplied[function_count] = {\n";
    for (const Function& f : functions) s << "    " << (f.supplied.empty() ? "false" : "true") << ",\n";
    s << "};\n// Why a function has no body yet; null for known and supplied ones.\n"
         "const char* const reasons[function_count] = {\n";
    for (const Function& f : functions) {
        s << "    " << (f.reason.empty() ? std::string("nullptr") : quoted(f.reason)) << ",\n";
    }
    s << "};\n\n";
    for (const auto& [index, sec] : sections) {
        std::vector<const Function*> in;
        for (const Function& f : functions) {
            if (f.section == index) in.push_back(&f);
        }
        s << "overlays::FuncEntry section_" << index << "_funcs[] = {\n";
        for (std::size_t i = 0; i < in.size(); ++i) {
            std::uint32_t end = i + 1 < in.size() ? in[i + 1]->address : sec.ram + sec.size;
            // A supplied routine has no MIPS code of its own here: size 0.
            std::uint32_t size = in[i]->supplied.empty() ? end - in[i]->address : 0;
            s << "    {func_" << hex(in[i]->address) << ", 0x" << hex(in[i]->address - sec.ram) << "u, 0x" << hex(size)
              << "u},\n";
        }
        if (in.empty()) s << "    {nullptr, 0, 0},\n";
        s << "};\n";
    }
    s << "\noverlays::SectionTableEntry section_table[] = {\n";
    for (const auto& [index, sec] : sections) {
        std::size_t count = 0;
        for (const Function& f : functions) count += f.section == index ? 1 : 0;
        s << "    {0x" << hex(sec.rom) << "u, 0x" << hex(sec.ram) << "u, 0x" << hex(sec.size) << "u, section_" << index
          << "_funcs, " << count << ", nullptr, 0, " << index << "},\n";
    }
    s << "};\n\nconst overlays::SlotTable slot_table{addresses, slots, built, function_count};\n"
         "} // namespace\n\n"
         "const overlays::SlotTable& game_slot_table() { return slot_table; }\n"
         "std::span<overlays::SectionTableEntry> game_sections() { return section_table; }\n"
         "std::size_t game_section_count() { return "
      << sections.size()
      << "; }\n\n"
         "std::size_t count_placeholders() {\n"
         "    std::size_t n = 0;\n"
         "    for (std::size_t i = 0; i < function_count; ++i) n += built[i] == placeholders[i] ? 1 : 0;\n"
         "    return n;\n}\n\n"
         "bool is_placeholder(std::uint32_t address) {\n"
         "    for (std::size_t i = 0; i < function_count; ++i) {\n"
         "        if (addresses[i] == address) return built[i] == placeholders[i];\n"
         "    }\n    return false;\n}\n\n"
         "std::span<const std::uint32_t> function_addresses() { return addresses; }\n"
         "const char* function_area(std::size_t i) { return areas[i]; }\n"
         "bool function_known(std::size_t i) { return known[i]; }\n"
         "bool function_supplied(std::size_t i) { return supplied[i]; }\n"
         "const char* function_reason(std::size_t i) { return reasons[i]; }\n\n"
         "} // namespace quarn::game_code\n";
    write_if_changed(out_dir + "/game_slots.cpp", s.str());
    return 0;
}
