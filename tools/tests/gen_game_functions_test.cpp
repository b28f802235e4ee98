// The function generator refuses a list it cannot turn into tables, naming the line, and its check
// refuses a list whose behaviour column disagrees with the bodies the sources define, naming the
// address.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Result of one generator process. run() fills status and output; generate() then adds slots and
// check() adds stamped, so the field belonging to the other helper keeps its default.
struct Outcome {
    // Exit code, or -1 when the pipe could not be opened or the process did not exit normally.
    int status;
    std::string output;
    std::string slots;    // the generated game_slots.cpp, when generated
    bool stamped = false; // the check wrote its stamp
};

// A folder of its own for one run, removed afterwards.
struct Folder {
    // Helpers take a Folder by reference, because the destructor of a copy would delete the
    // directory while the original is still in use.
    fs::path path;
    Folder() {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/gen_game_functions_test.XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path); }
};

Outcome run(const std::string& arguments) {
    // Returned unchanged if popen fails; -1 matches neither the 0 nor the 1 that expect() asks
    // for, so the case fails either way.
    Outcome outcome{-1, ""};
    // The command goes through a shell that splits on spaces, so arguments must be paths without
    // any. The redirection lets the pipe catch messages written to stderr too.
    const std::string command = std::string(GEN_GAME_FUNCTIONS) + " " + arguments + " 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer;
        while (std::fgets(buffer.data(), buffer.size(), pipe)) outcome.output += buffer.data();
        // pclose waits for the process to end, so the callers can read its files as soon as run()
        // returns.
        const int status = pclose(pipe);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return outcome;
}

void write_list(const Folder& folder, const std::string& function_rows) {
    std::ofstream(folder.path / "functions.tsv") << "# address\tsection\tarea\tbehaviour\n" << function_rows;
}

// Runs the generator on a function list (the given rows after a header) and one section.
Outcome generate(const std::string& function_rows) {
    Folder folder;
    write_list(folder, function_rows);
    // The section starts at 0x80000400 and is 0x100 bytes long, so it ends before 0x80000500 and
    // holds the addresses 0x80000400 to 0x80000420 used by the rows.
    std::ofstream(folder.path / "sections.tsv") << "# index\trom\tram\tsize\n0\t0x1000\t0x80000400\t0x100\n";
    Outcome outcome = run((folder.path / "functions.tsv").string() + " " + (folder.path / "sections.tsv").string() +
                          " " + folder.path.string());
    // When no file was generated the stream fails to open, nothing is copied, and slots ends up
    // empty. The text has to be read here, before the folder is removed on return.
    std::ifstream slots(folder.path / "game_slots.cpp");
    std::stringstream text;
    text << slots.rdbuf();
    outcome.slots = text.str();
    return outcome;
}

// Runs the check on a function list and source files (name, text), every file in the source list.
Outcome check(const std::string& function_rows, const std::vector<std::pair<std::string, std::string>>& sources) {
    Folder folder;
    write_list(folder, function_rows);
    std::ofstream list(folder.path / "sources.txt");
    for (const auto& [name, text] : sources) {
        std::ofstream(folder.path / name) << text;
        list << (folder.path / name).string() << "\n";
    }
    // Unlike the temporary streams above, this one lives until the function returns, so without
    // the close its buffered paths might not be on disk when the check reads them.
    list.close();
    Outcome outcome = run("--check " + (folder.path / "functions.tsv").string() + " " +
                          (folder.path / "sources.txt").string() + " " + (folder.path / "checked.stamp").string());
    // Has to be looked up before the folder's destructor deletes the stamp.
    outcome.stamped = fs::exists(folder.path / "checked.stamp");
    return outcome;
}

struct Case {
    const char* name;
    const char* rows;
    // Each fragment must occur somewhere in the output.
    std::vector<const char*> messages; // none: accepted
};

void expect(const Case& c, const Outcome& run) {
    if (c.messages.empty()) {
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    // Exactly 1, so a crash or a failed launch does not pass for a refusal.
    EXPECT_EQ(run.status, 1) << run.output;
    // A substring search leaves the temporary folder's path out of the expectation, which is why
    // fragments start at the file name.
    for (const char* message : c.messages) EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
}

TEST(GenGameFunctions, RefusesUnknownColumnValuesWithTheirLine) {
    const Case cases[] = {
        {"every known value",
         "0x80000400\t0\tboot\tknown\n0x80000410\t0\tport\tunknown\tnot called\n"
         "0x80000420\t0\tunknown\tunknown\tbehaviour not documented\n",
         {}},
        {"an unknown area",
         "0x80000400\t0\tboot\tknown\n0x80000410\t0\tbooot\tknown\n",
         {"functions.tsv:3: unknown area 'booot'"}},
        {"an unknown behaviour", "0x80000400\t0\tsdk\tKnown\n", {"functions.tsv:2: unknown behaviour 'Known'"}},
        {"an empty area", "0x80000400\t0\t\tknown\n", {"functions.tsv:2: unknown area ''"}},
        {"a bad address",
         "# a comment counts as a line\n0x8000040G\t0\tboot\tknown\n",
         {"functions.tsv:3: bad number '0x8000040G'"}},
        {"a supplied routine", "0x80000400\t0\tos\tsupplied\tkalvane::osGetCount_quarn\n", {}},
        {"a supplied row without its routine",
         "0x80000400\t0\tos\tsupplied\n",
         {"functions.tsv:2: supplied function 0x80000400 names no routine"}},
        {"a supplied row with an empty routine",
         "0x80000400\t0\tos\tsupplied\t\n",
         {"functions.tsv:2: supplied function 0x80000400 names no routine"}},
        {"an unknown row without its reason",
         "0x80000400\t0\tboot\tknown\n0x80000410\t0\tboot\tunknown\n",
         {"functions.tsv:3: unknown function 0x80000410 gives no reason why it has no body"}},
        {"an unknown row with an empty reason",
         "0x80000410\t0\tboot\tunknown\t\n",
         {"functions.tsv:2: unknown function 0x80000410 gives no reason why it has no body"}},
        {"a known row with a reason",
         "0x80000400\t0\tboot\tknown\tstale reason\n",
         {"functions.tsv:2: known function 0x80000400 has a fifth field 'stale reason'"}},
        {"a sixth field",
         "0x80000410\t0\tboot\tunknown\tnot called\textra\n",
         {"functions.tsv:2: a function row needs 4 or 5 fields"}},
        {"an address listed twice",
         "0x80000400\t0\tboot\tknown\n0x80000400\t0\tboot\tknown\n",
         {"functions.tsv:3: function 0x80000400 listed twice"}},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure; the EXPECT checks do not stop the loop, so the later
        // cases still run.
        SCOPED_TRACE(c.name);
        expect(c, generate(c.rows));
    }
}

TEST(GenGameFunctions, ReasonsReachTheTablesAsLiterals) {
    const Outcome run = generate("0x80000400\t0\tboot\tknown\n0x80000410\t0\tboot\tunknown\tsays \"no\" \\ twice\n");
    ASSERT_EQ(run.status, 0) << run.output;
    // Entries follow the rows: the known function has no reason and gets nullptr, the unknown one
    // gets its text.
    EXPECT_NE(run.slots.find("const char* const reasons[function_count] = {\n    nullptr,\n"
                             "    \"says \\\"no\\\" \\\\ twice\",\n};"),
              std::string::npos)
        << run.slots;
}

TEST(GenGameFunctionsCheck, RefusesABehaviourThatDisagreesWithTheBodies) {
    const std::string body_400 = "void func_80000400_body(std::uint8_t* rdram, CpuContext* ctx) {\n}\n";
    const std::string rows = "0x80000400\t0\tboot\tknown\n0x80000410\t0\tboot\tunknown\tnot called\n"
                             "0x80000420\t0\tos\tsupplied\tkalvane::osGetCount_quarn\n";
    struct SourceCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> sources;
        std::vector<const char*> messages; // none: accepted
    };
    // A declaration, a call, commented-out or quoted text and a longer name ending the same way
    // must not count as a body. The last case shows that the check carries on after its first
    // finding and reports them all.
    const SourceCase cases[] = {
        {"one body for the known row", {{"a.cpp", body_400}}, {}},
        {"a definition over several lines, in a C block",
         {{"a.cpp", "extern \"C\" {\nvoid\nfunc_80000400_body(std::uint8_t* rdram,\n    CpuContext* ctx)\n{ }\n}\n"}},
         {}},
        {"the known row without a body",
         {{"a.cpp", "void func_80000400_body(std::uint8_t*, CpuContext*);\n"
                    "void f(std::uint8_t* r, CpuContext* c) { func_80000400_body(r, c); }\n"
                    "// void func_80000400_body(std::uint8_t* rdram, CpuContext* ctx) {\n"
                    "/* void func_80000400_body(std::uint8_t* rdram, CpuContext* ctx) { */\n"
                    "const char* t = \"void func_80000400_body(int) {\";\n"
                    "void other_func_80000400_body(std::uint8_t* rdram, CpuContext* ctx) {}\n"}},
         {"functions.tsv:2: known function 0x80000400 has no body"}},
        {"the known row with two bodies",
         {{"a.cpp", body_400}, {"b.cpp", "// second\n\n" + body_400}},
         {"functions.tsv:2: known function 0x80000400 has 2 bodies: ", "a.cpp:1, ", "b.cpp:3"}},
        {"a body for the unknown row",
         {{"a.cpp", body_400 + "void func_80000410_body(std::uint8_t*, CpuContext*) {}\n"}},
         {"functions.tsv:3: unknown function 0x80000410 has a body at ", "a.cpp:3"}},
        {"a body for the supplied row",
         {{"a.cpp", body_400 + "void func_80000420_body(std::uint8_t*, CpuContext*) {}\n"}},
         {"functions.tsv:4: supplied function 0x80000420 has a body at "}},
        {"a body without a row",
         {{"a.cpp", body_400 + "\nvoid func_80000430_body(std::uint8_t*, CpuContext*) {}\n"}},
         {"a.cpp:4: body of function 0x80000430 has no row in "}},
        {"every disagreement at once",
         {{"a.cpp", "void func_80000410_body(std::uint8_t*, CpuContext*) {}\n"
                    "void func_80000430_body(std::uint8_t*, CpuContext*) {}\n"}},
         {"known function 0x80000400 has no body", "unknown function 0x80000410 has a body",
          "body of function 0x80000430 has no row"}},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = check(rows, c.sources);
        // expect() never reads the rows, so they are left empty here.
        expect(Case{c.name, "", c.messages}, run);
        // The stamp must appear exactly when the sources are accepted.
        EXPECT_EQ(run.stamped, c.messages.empty());
    }
}

TEST(GenGameFunctionsCheck, RefusesARowItCannotRead) {
    // The row lacks its reason, so the check must refuse the list itself, with the same message as
    // the generator, even though the source list is empty.
    const Outcome run = check("0x80000410\t0\tboot\tunknown\n", {});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("functions.tsv:2: unknown function 0x80000410 gives no reason"), std::string::npos)
        << run.output;
    EXPECT_FALSE(run.stamped);
}

} // namespace
