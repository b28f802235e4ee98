// The inspector's "Game editor" window: the renderer's settings (Configuration), texture packs and
// the texture dump (Textures), the Debugger and the statistics (Render). It edits the
// application's configuration records in place during a GUI frame and hands the changes to the
// renderer's threads after the frame, outside the inspector's locks; file dialogs asked for during
// the frame run there too, so presentation never waits on a modal dialog.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumo/frame_plot.h"
#include "lumo/inspector_views.h"
#include "lumo/inspector_widgets.h"
#include "lumo/preset_draw_call.h"
#include "lumo/renderer_configuration.h"
#include "lumo/user_configuration.h"
#include "ostrel/render_formats.h"

namespace ostrel {
class RenderDevice;
}

namespace Lumo {

struct SharedResources;
struct VIRegisters;
class FramebufferManager;
class ProfilingTimer;

// The texture cache as the inspector's windows use it (operation 0 Preload, 1 Stream, 2 Stall,
// 3 Auto; shift 0 None, 1 Half, 2 Auto).
class TextureReplacements {
public:
    struct Entry {
        uint64_t recordedHash = 0; // the renderer's own 64-bit hash as recorded; 0 when not
        std::string path;          // relative to its source, '/' separators
        int32_t operationSet = 3;
        int32_t shiftSet = 2;
    };

    virtual ~TextureReplacements() = default;
    virtual std::vector<std::filesystem::path> directories() const = 0;
    virtual bool singleDirectory() const = 0;
    virtual uint32_t databaseVersion() const = 0;
    virtual int32_t defaultShift() const = 0;
    virtual int32_t defaultOperation() const = 0;
    virtual void setDefaultShift(int32_t shift) = 0;
    virtual void setDefaultOperation(int32_t operation) = 0;
    // Every path in one call, in order (folders or pack files).
    virtual void loadDirectories(const std::vector<std::filesystem::path>& paths) = 0;
    virtual bool saveDatabase() = 0;
    virtual void removeUnusedEntries() = 0;
    virtual void clear() = 0;
    virtual bool addReplacement(uint64_t hash, const std::string& relativePath, int32_t shift) = 0;
    // From the last loaded source to the first.
    virtual std::optional<Entry> findReplacement(uint64_t hash) const = 0;
    virtual void setShift(uint64_t hash, int32_t shift) = 0;
    virtual void setOperation(uint64_t hash, int32_t operation) = 0;
    virtual void poolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) = 0;
    virtual uint64_t averageStreamLoadMicroseconds() = 0;
    // The TMEM bytes the texture of a hash was decoded from (its use marked in `frame`); none when
    // the cache holds no texture for it.
    virtual std::optional<std::vector<uint8_t>> tmemBytes(uint64_t hash, uint64_t frame) = 0;
};

// The renderer's modal file dialogs. Each sets `fileDialogOpen` while shown and gives an empty path
// when cancelled or when the host has none.
class FileDialogs {
public:
    struct Filter {
        std::string name; // "Image Files"
        std::string spec; // "dds,png"
    };
    virtual ~FileDialogs() = default;
    virtual std::filesystem::path pickOpenFile(const std::vector<Filter>& filters) = 0;
    virtual std::filesystem::path pickDirectory() = 0;
    virtual std::filesystem::path pickSaveFile(const std::vector<Filter>& filters) = 0;
};

// The host's dialogs through `platform` (zenity's file chooser); none when it is not installed.
FileDialogs& hostFileDialogs();

struct GameEditorTimer {
    const char* plotName = "";
    const char* averageLabel = ""; // "Display List (API)" in "Average Display List (API): ..."
    const ProfilingTimer* timer = nullptr;
    bool initiallyHidden = false;
};

// What one Game editor frame reaches; the application fills it before every frame.
struct GameEditorContext {
    UserConfiguration* userConfig = nullptr;
    EmulatorConfiguration* emulatorConfig = nullptr;
    EnhancementConfiguration* enhancementConfig = nullptr;
    SharedResources* shared = nullptr;
    int32_t inspectorAPI = 1; // the API the inspector runs on
    const ostrel::RenderDevice* device = nullptr;
    ostrel::RenderFormat colorFormat = ostrel::RenderFormat::UNKNOWN;
    ostrel::RenderFormat depthFormat = ostrel::RenderFormat::UNKNOWN;
    std::function<void()> updateMultisampling;
    bool* saveRequested = nullptr;       // the frame state's save request
    bool* usesHardwareResolve = nullptr; // the shader library's flag
    std::atomic<bool>* inspectorOpened = nullptr;
    DebuggerInspector* debugger = nullptr;
    int32_t* lastCursor = nullptr;   // four integers
    Workload* workload = nullptr;    // the frame inspected, or null
    const VIRegisters* vi = nullptr; // the snapshot of the last screen update, or null
    // The tile copies the Debugger shows, or null.
    const FramebufferManager* framebufferManager = nullptr;
    // The game framebuffer's pixel under a GUI mouse position (where the VI image is drawn).
    std::function<std::optional<float2>(const float2& mouse)> gamePointFromMouse;
    DrawCallLibraryInspector* drawCallLibrary = nullptr;
    // The frame state's draw-call presets, which "Create draw call mod" adds to; matched against
    // on the thread that draws the editor.
    DrawCallLibrary* drawCallPresets = nullptr;
    // Reads a preset file (picked in a dialog after the frame) into the frame state's libraries.
    std::function<void(const std::filesystem::path&)> loadPresets;
    TextureReplacements* textures = nullptr;
    FileDialogs* dialogs = nullptr;
    std::filesystem::path* dumpFolder = nullptr; // empty: not dumping
    std::function<void()> clearDumpedTextures;
    // The Render tab's lines, in order.
    std::vector<GameEditorTimer> timers;
    // The workload queue's ubershader switches ("Ubershaders Only", "Ubershaders Visible"), or null.
    std::atomic<uint8_t>* ubershadersOnly = nullptr;
    std::atomic<uint8_t>* ubershadersVisible = nullptr;
    std::function<uint32_t()> specializedShaderCount;
    uint32_t windowRefreshRate = 0;
    uint32_t swapChainRefreshRate = 0;
};

// The Render tab's average lines, one per timer: "Average <label>: <ms>ms (<fps> FPS)\n"; a timer
// without samples reads 0 FPS rather than dividing by nothing.
std::vector<std::string> timerAverageLines(const std::vector<GameEditorTimer>& timers);

// The texts of the window's notes, exact.
inline constexpr const char* NotAvailableLine = "This API is not available on this platform!";
inline constexpr const char* RestartLine = "You must restart the application for this change to be applied.";

class GameEditor {
public:
    enum class Dialog { None, LoadPack, LoadDirectory, LoadPacks, LoadDirectories, DumpFolder, LoadPresets };

    // One frame's outcome, acted on after the frame.
    struct Frame {
        uint32_t samplesBefore = 1;
        bool userChanged = false;
        bool resolutionChanged = false;
        bool emulatorChanged = false;
        bool enhancementChanged = false;
        bool selectDebugger = false;
        Dialog dialog = Dialog::None;
        // The texts of the notes the Configuration tab showed, for the tests.
        std::vector<std::string> notes;
        // The antialiasing values the open combo listed.
        std::vector<int32_t> antialiasingChoices;
    };

    GameEditorContext context;
    FramePlotState plot;
    TextureReplacementPopups replacementPopups;
    // Called with each control's label right after the control is drawn (tests read its rectangle).
    std::function<void(const char* label)> observer;
    // The material preset a new draw-call preset names, as typed in its popup.
    char newPresetMaterial[257] = {};
    // The colour format at the first draw of the Configuration tab; 3 until then.
    int32_t initialInternalColorFormat = 3;

    // Steps before the window inside an open GUI frame: the free camera, the right-click pick and
    // the calls popup; then the window.
    void draw(Frame& frame);
    // After the frame, outside the inspector's locks: the multisampling update, the configuration
    // copies for the renderer's threads, then the dialog asked for.
    void apply(Frame& frame);

    // The antialiasing values the device can draw with: both the colour and the depth target
    // format must support the sample count.
    static std::vector<int32_t> antialiasingChoices(const ostrel::RenderDevice& device, ostrel::RenderFormat color,
                                                    ostrel::RenderFormat depth);

private:
    void drawNewPresetPopup();
    void drawConfiguration(Frame& frame);
    void drawTextures(Frame& frame);
    void drawRender();
    void runDialog(Dialog dialog);
};

} // namespace Lumo
