// Every thread the program starts goes through platform::start_thread, which names it and gives it
// its alternate signal stack before its body runs: read from the program's sources, so that the
// next thread cannot miss either.

#include "harness/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders of the program's own code: everything but the tests, the benchmarks, the fuzz
// targets, the build's tools and the build trees.
bool program_source(const fs::path& relative) {
    const std::set<std::string> apart = {"tests", "bench", "fuzz", "tools", "scripts", "docs", "cmake", "assets"};
    bool first = true;
    for (const fs::path& part : relative) {
        const std::string name = part.string();
        if (name.starts_with(".") || (first && name.starts_with("build")) || apart.count(name) != 0) return false;
        first = false;
    }
    const std::string extension = relative.extension().string();
    return extension == ".cpp" || extension == ".h" || extension == ".hpp" || extension == ".cc" || extension == ".c";
}

// `text` with its comments blanked out (line breaks kept, so that offsets keep their lines).
std::string without_comments(const std::string& text) {
    std::string out = text;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '"') {
            // A string literal: skipped whole (escapes included).
            for (++i; i < out.size() && out[i] != '"' && out[i] != '\n'; ++i)
                if (out[i] == '\\') ++i;
        } else if (out[i] == '/' && out[i + 1] == '/') {
            for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
        } else if (out[i] == '/' && out[i + 1] == '*') {
            for (; i + 1 < out.size() && !(out[i] == '*' && out[i + 1] == '/'); ++i)
                if (out[i] != '\n') out[i] = ' ';
            if (i + 1 < out.size()) out[i] = out[i + 1] = ' ';
        }
    }
    return out;
}

int line_of(const std::string& text, std::size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The thread starts in `code` that do not go through the helper, as "line: what".
std::vector<std::string> other_thread_starts(const std::string& code, const std::set<std::string>& thread_lists) {
    static const std::regex starts[] = {
        // A thread made with something to run: a temporary, a variable, or one made for an owner.
        std::regex(R"(\bstd::thread\s*[({])"),
        std::regex(R"(\bstd::thread\s+\w+\s*[({])"),
        std::regex(R"(<\s*std::thread\s*>\s*\(\s*(?!platform::start_thread\b|\)))"),
        // The host's and the libraries' other ways to start one.
        std::regex(R"(\b(std::jthread|std::async|pthread_create|SDL_CreateThread|thrd_create)\b)"),
    };
    std::vector<std::string> found;
    const auto note = [&](std::size_t offset, const std::string& what) {
        found.push_back(std::to_string(line_of(code, offset)) + ": " + what);
    };
    for (const std::regex& start : starts) {
        for (auto it = std::sregex_iterator(code.begin(), code.end(), start); it != std::sregex_iterator(); ++it)
            note(static_cast<std::size_t>(it->position()), it->str());
    }
    // A list of threads grows by a thread made in place from what the thread runs.
    for (const std::string& list : thread_lists) {
        const std::regex grows("\\b" + list +
                               R"(\s*(\.|->)\s*(emplace_back|push_back|emplace)\s*\(\s*(?!platform::start_thread\b))");
        for (auto it = std::sregex_iterator(code.begin(), code.end(), grows); it != std::sregex_iterator(); ++it)
            note(static_cast<std::size_t>(it->position()), it->str());
    }
    return found;
}

TEST(ThreadStarts, EveryThreadOfTheProgramIsStartedByTheHelperThatNamesIt) {
    const fs::path root = T2_SOURCE_DIR;
    // The helper's own header starts the one thread the others are made from.
    const fs::path helper = fs::path("platform") / "include" / "platform" / "threads.h";
    std::vector<std::pair<fs::path, std::string>> sources;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        if (it->is_directory()) {
            if (!program_source(relative / "x.cpp")) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !program_source(relative) || relative == helper) continue;
        const std::string text = harness::read_text(it->path()).value_or("");
        if (text.find("thread") == std::string::npos && text.find("async") == std::string::npos &&
            text.find("Thread") == std::string::npos)
            continue;
        sources.emplace_back(relative, without_comments(text));
    }
    ASSERT_GT(sources.size(), 20u) << "the sources were not found under " << root;

    // The lists of threads declared anywhere (`std::vector<std::thread> name`).
    std::set<std::string> thread_lists;
    const std::regex list(R"(std::vector\s*<\s*std::thread\s*>\s+(\w+))");
    for (const auto& [path, code] : sources) {
        for (auto it = std::sregex_iterator(code.begin(), code.end(), list); it != std::sregex_iterator(); ++it)
            thread_lists.insert((*it)[1].str());
    }

    std::vector<std::string> others;
    for (const auto& [path, code] : sources) {
        for (const std::string& start : other_thread_starts(code, thread_lists))
            others.push_back(path.string() + ":" + start);
    }
    EXPECT_TRUE(others.empty()) << "threads started without platform::start_thread, which names them and gives "
                                   "them their alternate signal stacks:\n"
                                << testing::PrintToString(others);
}

// The reading finds each way a start can be written, and lets the helper's own through.
TEST(ThreadStarts, TheReadingFindsEachWayOfStartingAThread) {
    struct Case {
        const char* code;
        bool found;
    };
    const Case cases[] = {
        {"t = std::thread([this] { run(); });", true},
        {"std::thread([] {}).detach();", true},
        {"std::thread game_start(game_start_thread, rdram);", true},
        {"p = std::make_unique<std::thread>(&Cache::loop, this);", true},
        {"pthread_create(&thread, nullptr, &body, nullptr);", true},
        {"SDL_CreateThread(body, \"x\", nullptr);", true},
        {"auto f = std::async(std::launch::async, body);", true},
        {"std::jthread worker(body);", true},
        {"workers.emplace_back(&Pool::loop, this, k);", true},
        {"workers.push_back(std::move(other));", true},
        {"t = platform::start_thread(\"Loop\", [this] { run(); });", false},
        {"std::thread t = platform::start_thread(\"Loop\", body);", false},
        {"p = std::make_unique<std::thread>(platform::start_thread(\"Loop\", body));", false},
        {"workers.push_back(platform::start_thread(\"Pool\", body));", false},
        {"std::thread thread_;\nstd::vector<std::thread> workers;\nstd::unique_ptr<std::thread> p;", false},
        {"std::this_thread::yield(); std::thread::id id; std::thread::hardware_concurrency();", false},
        {"// std::thread([] {}) in a comment\n/* pthread_create(...) */", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!other_thread_starts(without_comments(c.code), {"workers"}).empty(), c.found) << c.code;
    }
}

} // namespace
