// The function generator refuses a list it cannot turn into tables, naming the line.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string output;
};

// Runs the generator on a function list (the given rows after a header) and one section.
Outcome generate(const std::string& function_rows) {
    char pattern[] = "/tmp/gen_game_functions_test.XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    std::ofstream(folder / "functions.tsv") << "# address\tsection\tarea\tbehaviour\n" << function_rows;
    std::ofstream(folder / "sections.tsv") << "# index\trom\tram\tsize\n0\t0x1000\t0x80000400\t0x100\n";
    const std::string command = std::string(GEN_GAME_FUNCTIONS) + " " + (folder / "functions.tsv").string() + " " +
                                (folder / "sections.tsv").string() + " " + folder.string() + " 2>&1";
    Outcome run{-1, ""};
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer;
        while (std::fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::remove_all(folder);
    return run;
}

TEST(GenGameFunctions, RefusesUnknownColumnValuesWithTheirLine) {
    struct Case {
        const char* name;
        const char* rows;
        const char* message; // empty: accepted
    };
    const Case cases[] = {
        {"every known value",
         "0x80000400\t0\tboot\tknown\n0x80000410\t0\tport\tunknown\n0x80000420\t0\tunknown\tunknown\n", ""},
        {"an unknown area", "0x80000400\t0\tboot\tknown\n0x80000410\t0\tbooot\tknown\n",
         "functions.tsv:3: unknown area 'booot'"},
        {"an unknown behaviour", "0x80000400\t0\tsdk\tKnown\n", "functions.tsv:2: unknown behaviour 'Known'"},
        {"an empty area", "0x80000400\t0\t\tknown\n", "functions.tsv:2: unknown area ''"},
        {"a bad address", "# a comment counts as a line\n0x8000040G\t0\tboot\tknown\n",
         "functions.tsv:3: bad number '0x8000040G'"},
        {"a supplied routine", "0x80000400\t0\tos\tsupplied\tkalvane::osGetCount_quarn\n", ""},
        {"a supplied row without its routine", "0x80000400\t0\tos\tsupplied\n",
         "functions.tsv:2: supplied function 0x80000400 names no routine"},
        {"a supplied row with an empty routine", "0x80000400\t0\tos\tsupplied\t\n",
         "functions.tsv:2: supplied function 0x80000400 names no routine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = generate(c.rows);
        if (*c.message == '\0') {
            EXPECT_EQ(run.status, 0) << run.output;
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        }
    }
}

} // namespace
