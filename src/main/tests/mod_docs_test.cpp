// The mod authors' page, docs/mods.md, against the program: every example it marks is packed as the
// page says and opened by the mod system as the program sets it up (its game id, its texture-pack
// content), and the members its tables name are the ones the examples and the texture database
// use; so the page cannot drift from the code.

#include "game.h"
#include "texture_packs.h"

#include "harness/temp_folder.h"
#include "harness/zip_writer.h"
#include "lumo/replacement_database.h"
#include "quarn/mods.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace qm = quarn::mods;

namespace {

std::string read_page() {
    std::ifstream file(fs::path(T2_DOCS_DIR) / "mods.md");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// "<package>/<member>" -> the member's text, for every block the page marks as an example.
std::map<std::string, std::string> examples(const std::string& page) {
    std::map<std::string, std::string> out;
    static const std::regex marked(R"(<!-- example: (\S+) -->\n```json\n([\s\S]*?)\n```)");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), marked); it != std::sregex_iterator(); ++it)
        out[(*it)[1].str()] = (*it)[2].str();
    return out;
}

// The names in the first column of the first table after `heading` ("| `id` | ...").
std::set<std::string> table_members(const std::string& page, const std::string& heading) {
    std::set<std::string> names;
    const std::size_t start = page.find("\n" + heading + "\n");
    if (start == std::string::npos) return names;
    std::istringstream lines(page.substr(start + heading.size() + 2));
    std::string line;
    bool in_table = false;
    static const std::regex name(R"(`([A-Za-z_]+)`)");
    while (std::getline(lines, line)) {
        if (line.rfind("|", 0) != 0) {
            if (in_table) break;
            continue;
        }
        in_table = true;
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        for (auto it = std::sregex_iterator(first.begin(), first.end(), name); it != std::sregex_iterator(); ++it)
            names.insert((*it)[1].str());
    }
    return names;
}

class ModDocs : public ::testing::Test {
protected:
    ModDocs() {
        fs::create_directories(mods());
        fs::create_directories(folder.path() / "mod_config");
        auto owned = std::make_unique<qm::ModContext>();
        context = owned.get();
        previous = qm::replace_mod_context(std::move(owned));
        context->register_game(t2::port_games().front().mod_game_id);
        context->set_mods_json_path(folder.path() / "mods.json");
        context->set_mod_config_folder(folder.path() / "mod_config");
        pack_type = t2::register_texture_pack_content();
    }
    ~ModDocs() override { qm::replace_mod_context(std::move(previous)); }

    fs::path mods() const { return folder.path() / "mods"; }

    // Each package of the examples as a zip archive of its members in the mods folder.
    void pack(const std::map<std::string, std::string>& members) {
        std::map<std::string, harness::ZipWriter> packages;
        for (const auto& [path, text] : members) {
            const std::size_t slash = path.find('/');
            packages[path.substr(0, slash)].add(path.substr(slash + 1), text);
        }
        // The pack's picture: the texture cache is not started here, so any bytes stand in for it.
        packages["hd-lanterns.lmz"].add("textures/lantern.png", std::string("\x89PNG\r\n\x1A\n", 8));
        for (auto& [name, zip] : packages) zip.write(mods() / name);
    }
    std::string scan() {
        testing::internal::CaptureStdout();
        context->scan_mods(mods());
        return testing::internal::GetCapturedStdout();
    }

    harness::TempFolder folder;
    std::unique_ptr<qm::ModContext> previous;
    qm::ModContext* context = nullptr;
    qm::ModContentTypeId pack_type = 0;
};

TEST_F(ModDocs, EveryExampleOpensAsThePageSays) {
    const std::string page = read_page();
    ASSERT_FALSE(page.empty()) << "docs/mods.md";
    const std::map<std::string, std::string> members = examples(page);
    std::set<std::string> names;
    for (const auto& [path, text] : members) names.insert(path);
    EXPECT_EQ(names, (std::set<std::string>{"better-camera.nqm/mod.json", "fog-tuner.nqm/mod.json",
                                            "hd-lanterns.lmz/lumo.json", "lantern-glow.nqm/mod.json",
                                            "native-demo.nqm/mod.json"}));
    for (const auto& [path, text] : members) EXPECT_TRUE(json::accept(text)) << path;
    pack(members);

    const std::string printed = scan();
    EXPECT_EQ(printed, "") << "nothing refused or skipped";
    EXPECT_TRUE(context->get_open_errors().empty());
    EXPECT_TRUE(context->get_skipped_files().empty());

    // The smallest mod, and the one with every member.
    const auto lantern = context->get_details_for_mod("lantern_glow");
    ASSERT_TRUE(lantern.has_value());
    EXPECT_EQ(lantern->display_name, "Lantern Glow");
    EXPECT_EQ(lantern->version.to_string(), "1.0.0");
    const auto camera = context->get_details_for_mod("better_camera");
    ASSERT_TRUE(camera.has_value());
    EXPECT_EQ(camera->version.to_string(), "2.1.0-beta");
    EXPECT_EQ(camera->authors, (std::vector<std::string>{"Ada", "Brook"}));
    EXPECT_EQ(camera->short_description, "A steadier camera in narrow places.");
    ASSERT_EQ(camera->dependencies.size(), 2u);
    EXPECT_TRUE(camera->dependencies[1].optional);
    // Enabling it enables the mod it needs, as the page says.
    EXPECT_TRUE(context->enable_mod("better_camera", true));
    EXPECT_TRUE(context->is_mod_auto_enabled("lantern_glow"));

    // One option of each kind, with the dependencies between them.
    const quarn::config::ConfigSchema& schema = context->get_mod_config_schema("fog_tuner");
    std::vector<quarn::config::ConfigOptionType> kinds;
    for (const quarn::config::ConfigOption& option : schema.options) kinds.push_back(option.type);
    EXPECT_EQ(kinds, (std::vector<quarn::config::ConfigOptionType>{
                         quarn::config::ConfigOptionType::Enum, quarn::config::ConfigOptionType::Number,
                         quarn::config::ConfigOptionType::String, quarn::config::ConfigOptionType::Bool}));
    EXPECT_FALSE(schema.disable_dependencies.dependents.empty());
    EXPECT_FALSE(schema.hidden_dependencies.dependents.empty());

    EXPECT_EQ(context->get_mod_filename("native_demo"), mods() / "native-demo.nqm");

    // The texture pack opens without a manifest, named after its file, and is a pack.
    const auto pack_details = context->get_details_for_mod("hd-lanterns");
    ASSERT_TRUE(pack_details.has_value());
    EXPECT_EQ(pack_details->display_name, "hd-lanterns");
    EXPECT_TRUE(context->mod_has_content("hd-lanterns", pack_type));
    Lumo::ReplacementDatabase database;
    Lumo::from_json(json::parse(members.at("hd-lanterns.lmz/lumo.json")), database);
    ASSERT_EQ(database.textures.size(), 1u);
    EXPECT_EQ(database.textures[0].path, "textures/lantern.png");
    EXPECT_NE(database.hashMap.count(0x1a2b3c4d5e6f7081ull), 0u);
    EXPECT_EQ(database.resolveOperation("textures/ui/map.png", Lumo::ReplacementOperation::Auto),
              Lumo::ReplacementOperation::Preload);
}

TEST_F(ModDocs, TheTablesNameWhatTheExamplesAndTheDatabaseUse) {
    const std::string page = read_page();
    const std::map<std::string, std::string> members = examples(page);

    // Every member of mod.json the page lists appears in an example, and no example uses another.
    std::set<std::string> used;
    for (const auto& [path, text] : members) {
        if (path.find("/mod.json") == std::string::npos) continue;
        const json manifest = json::parse(text);
        for (const auto& [key, value] : manifest.items()) used.insert(key);
    }
    std::set<std::string> listed = table_members(page, "## mod.json");
    const std::set<std::string> optional = table_members(page, "The optional members:");
    listed.insert(optional.begin(), optional.end());
    EXPECT_EQ(used, listed);

    // The settings' members as the page lists them are those of the example's options.
    std::set<std::string> option_members;
    const json fog = json::parse(members.at("fog-tuner.nqm/mod.json"));
    for (const json& option : fog["config_schema"]["options"])
        for (const auto& [key, value] : option.items()) option_members.insert(key);
    const std::set<std::string> kind_members = {"options", "min", "max", "step", "precision", "percent"};
    std::set<std::string> listed_options = table_members(page, "## Settings: config_schema");
    listed_options.insert(kind_members.begin(), kind_members.end());
    EXPECT_EQ(option_members, listed_options);

    // The database's members are those the program writes.
    json written;
    Lumo::to_json(written, Lumo::ReplacementDatabase{});
    std::set<std::string> database_members;
    for (const auto& [key, value] : written.items()) database_members.insert(key);
    EXPECT_EQ(table_members(page, "`lumo.json` is the pack's texture database:"), database_members);
}

} // namespace
