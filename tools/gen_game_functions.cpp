// Turns the game's function list and section list into the slot table, the func_<ADDRESS>
// calls through the slots, the placeholders and the FuncEntry tables.
//
// usage: gen_game_functions <functions.tsv> <sections.tsv> <output folder>

#include <algorithm>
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
// "supplied": a console routine the runtime supplies, named in a fifth column.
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) fail("usage: gen_game_functions <functions.tsv> <sections.tsv> <output folder>");
    const std::string out_dir = argv[3];

    std::map<std::uint32_t, Section> sections;
    for (const Row& row : read_rows(argv[2])) {
        const auto& f = row.fields;
        if (f.size() != 4) fail(row.where + ": a section row needs 4 fields");
        Section s{parse_number(f[0], row), parse_number(f[1], row), parse_number(f[2], row), parse_number(f[3], row)};
        if (!sections.emplace(s.index, s).second)
            fail(row.where + ": section " + std::to_string(s.index) + " listed twice");
    }

    std::vector<Function> functions;
    std::set<std::uint32_t> seen;
    for (const Row& row : read_rows(argv[1])) {
        const auto& fields = row.fields;
        if (fields.size() < 4) fail(row.where + ": a function row needs 4 fields");
        const std::string& behaviour = one_of(behaviours, fields[3], "behaviour", row);
        Function f{parse_number(fields[0], row),
                   parse_number(fields[1], row),
                   one_of(areas, fields[2], "area", row),
                   behaviour != "unknown",
                   {}};
        if (behaviour == "supplied") {
            if (fields.size() < 5 || fields[4].empty())
                fail(row.where + ": supplied function " + fields[0] + " names no routine");
            f.supplied = fields[4];
        }
        auto it = sections.find(f.section);
        if (it == sections.end()) fail(row.where + ": function 0x" + hex(f.address) + " names an unknown section");
        const Section& s = it->second;
        if (f.address < s.ram || f.address >= s.ram + s.size)
            fail(row.where + ": function 0x" + hex(f.address) + " lies outside its section");
        if (!seen.insert(f.address).second) fail(row.where + ": function 0x" + hex(f.address) + " listed twice");
        functions.push_back(f);
    }
    std::sort(functions.begin(), functions.end(),
              [](const Function& a, const Function& b) { return a.address < b.address; });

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
    for (std::size_t i = 0; i < functions.size(); ++i) {
        h << "inline void func_" << hex(functions[i].address)
          << "(std::uint8_t* rdram, CpuContext* ctx) { quarn::game_code::slots[" << i << "](rdram, ctx); }\n";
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
         "bool function_supplied(std::size_t i) { return supplied[i]; }\n\n"
         "} // namespace quarn::game_code\n";
    write_if_changed(out_dir + "/game_slots.cpp", s.str());
    return 0;
}
