/*
 * Draws the game editor window with ImGui and turns its edits into configuration updates, texture
 * actions and file dialogs. GameEditor::draw edits the caller's configuration records in place and
 * marks in Frame what changed and which dialog was asked for. GameEditor::apply takes that same
 * Frame afterwards, copies the changed records to the shared resources under their mutex and runs
 * the dialog. The caller therefore runs draw before apply, and samplesBefore must hold the sample
 * count from before the edits. itemObserver is set only for the length of draw, and the small
 * widget wrappers hand their results to observed.
 */
#include "lumo/game_editor.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "lumo/debugger_window.h"
#include "lumo/imgui_compat.h"
#include "lumo/item_observer.h"
#include "lumo/inspector_overlay.h"
#include "lumo/shared_resources.h"
#include "lumo/state.h"
#include "ostrel/render_interface.h"
#include "platform/file_dialog.h"

namespace Lumo {

namespace {

// The longest label drawn beside a field: every field leaves room for it, so that a label is
// never cut by the window's edge.
constexpr const char* WidestFieldLabel = "Extended GBI Aspect Ratio Mode";
// Room for a field's value beside its label in the window's first size, in font heights.
constexpr float FieldWidthInFontHeights = 16.0f;

// The window's first size and place (a size kept in the settings file wins): room for the widest
// row, and within the display, whose corner it leaves free.
void placeEditorWindow(float labelWidth) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float margin = ImGui::GetFontSize() * 2.0f;
    // With a 16 pixel font on a 1280 by 720 display the margin is 32, the field gets 256 pixels,
    // the width is capped at 1216 and the height is 656. The floor of 1 keeps both sizes positive
    // on a tiny or zero-sized display, since ImGui takes a size of 0 as a request to fit the
    // content.
    const float wanted = labelWidth + ImGui::GetFontSize() * FieldWidthInFontHeights + style.WindowPadding.x * 2.0f +
                         style.ScrollbarSize;
    const float width = std::max(1.0f, std::min(wanted, display.x - margin * 2.0f));
    const float height = std::max(1.0f, display.y - margin * 2.0f);
    ImGui::SetNextWindowPos({margin, margin}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize({width, height}, ImGuiCond_FirstUseEver);
}

// These wrappers pass the widget's label and result through observed, so code in this window calls
// them rather than ImGui directly. Widgets without a wrapper, such as tabs and selectables, call
// observed themselves.
bool button(const char* label) { return observed(label, ImGui::Button(label)); }
bool checkbox(const char* label, bool* value) { return observed(label, ImGui::Checkbox(label, value)); }
bool combo(const char* label, int* value, const char* items) {
    return observed(label, ImGui::Combo(label, value, items));
}

// A combo over an enum or integer field; true when the value changed.
template <typename Field>
bool comboField(const char* label, Field& field, const char* items) {
    // ImGui::Combo works on an int, so the field goes through a copy and is written only on a
    // change. The index is cast straight to the field's type, so the order of the zero-separated
    // items must match the field's numeric values.
    int value = static_cast<int>(field);
    if (!combo(label, &value, items)) return false;
    field = static_cast<Field>(value);
    return true;
}

// Shows a numeric field as a checkbox; true when it was clicked. A field holding 5 shows as ticked
// and keeps its 5 until a click writes 0; the next click writes 1.
template <typename Field>
bool checkboxField(const char* label, Field& field) {
    bool value = field != 0;
    if (!checkbox(label, &value)) return false;
    field = static_cast<Field>(value ? 1 : 0);
    return true;
}

// The title goes through "%s", so a percent sign in it is printed and not read as a format.
void sectionTitle(const char* title) {
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::Text("%s", title);
    ImGui::Separator();
}

// The cases follow the numeric values of UserConfiguration::Antialiasing that antialiasingChoices
// walks, 0 to 3; a new mode needs both places changed.
const char* antialiasingName(int32_t value) {
    switch (value) {
    case 0: return "None";
    case 1: return "MSAA 2X";
    case 2: return "MSAA 4X";
    case 3: return "MSAA 8X";
    default: return "Unknown";
    }
}

// "dds,png" becomes the patterns "*.dds" and "*.png".
std::vector<platform::FileDialogFilter> hostFilters(const std::vector<FileDialogs::Filter>& filters) {
    std::vector<platform::FileDialogFilter> out;
    for (const FileDialogs::Filter& filter : filters) {
        platform::FileDialogFilter host{filter.name, {}};
        size_t start = 0;
        // An empty part adds no pattern: "dds,,png" still gives two. The comparison is <= because
        // start moves one past each comma; for "dds" it goes from 0 to 4, which is past the size
        // of 3 and ends the loop.
        while (start <= filter.spec.size()) {
            size_t end = filter.spec.find(',', start);
            if (end == std::string::npos) end = filter.spec.size();
            if (end > start) host.patterns.push_back("*." + filter.spec.substr(start, end - start));
            start = end + 1;
        }
        // A filter whose spec yields no pattern is dropped. Moving host is fine here because each
        // pass builds a new one.
        if (!host.patterns.empty()) out.push_back(std::move(host));
    }
    return out;
}

// The FileDialogs implementation backed by the platform layer. Its three picks share one path
// through pick and return an empty path when nothing was chosen, which is what runDialog tests
// for.
class HostFileDialogs final : public FileDialogs {
public:
    std::filesystem::path pickOpenFile(const std::vector<Filter>& filters) override {
        return pick(platform::FileDialogKind::open_file, filters);
    }
    std::filesystem::path pickDirectory() override { return pick(platform::FileDialogKind::folder, {}); }
    std::filesystem::path pickSaveFile(const std::vector<Filter>& filters) override {
        return pick(platform::FileDialogKind::save_file, filters);
    }

private:
    static std::filesystem::path pick(platform::FileDialogKind kind, const std::vector<Filter>& filters) {
        // fileDialogOpen is true exactly while choose_path runs. It is cleared before the result
        // is looked at, so a cancelled or failed dialog resets it as well.
        fileDialogOpen = true;
        std::filesystem::path path;
        const platform::FileDialogResult result = platform::choose_path(kind, hostFilters(filters), path);
        fileDialogOpen = false;
        if (result != platform::FileDialogResult::chosen) return {};
        return path;
    }
};

} // namespace

// The one instance is built on the first call and lives until the program ends, so callers may
// keep the reference and must not delete it.
FileDialogs& hostFileDialogs() {
    static HostFileDialogs dialogs;
    return dialogs;
}

// Gives one text line per timer that is present, so the result can be shorter than the input. An
// average of 16 ms prints as 62.5 FPS; an average of zero prints 0.0 and avoids the division.
// snprintf cuts a line that would not fit the buffer.
std::vector<std::string> timerAverageLines(const std::vector<GameEditorTimer>& timers) {
    std::vector<std::string> lines;
    for (const GameEditorTimer& timer : timers) {
        if (timer.timer == nullptr) continue;
        const double average = timer.timer->average();
        char line[160];
        std::snprintf(line, sizeof line, "Average %s: %fms (%.1f FPS)\n", timer.averageLabel, average,
                      average > 0.0 ? 1000.0 / average : 0.0);
        lines.emplace_back(line);
    }
    return lines;
}

// Lists the antialiasing values that both the color and the depth format support. The two
// supported sets are bit masks: 0b0111 and 0b0101 leave 0b0101, so a value whose sample count is 4
// stays and one whose count is 2 is dropped. The result holds the enum values, not the sample
// counts.
std::vector<int32_t> GameEditor::antialiasingChoices(const ostrel::RenderDevice& device, ostrel::RenderFormat color,
                                                     ostrel::RenderFormat depth) {
    const ostrel::RenderSampleCounts supported =
        device.getSampleCountsSupported(color) & device.getSampleCountsSupported(depth);
    std::vector<int32_t> choices;
    for (int32_t value = 0; value <= 3; value++) {
        const uint32_t count =
            UserConfiguration::sampleCountFromAntialiasing(static_cast<UserConfiguration::Antialiasing>(value));
        if ((supported & count) != 0) choices.push_back(value);
    }
    return choices;
}

// Builds one frame of the editor. Input for the free camera and the call picker is handled before
// the window, because the picker's popup decides whether the Debugger tab is selected in this same
// frame. File dialogs are only noted in frame here; apply opens them once the interface is drawn.
void GameEditor::draw(Frame& frame) {
    itemObserver = &observer;
    GameEditorContext& c = context;
    ImGuiIO& io = ImGui::GetIO();
    // exchange reads and clears the flag in one step, so one opening switches the free camera off
    // once. It comes before the debugger test, so the flag is used up even when there is no
    // debugger.
    if (c.inspectorOpened != nullptr && c.inspectorOpened->exchange(false) && c.debugger != nullptr) {
        c.debugger->camera.enabled = false;
    }
    if (c.debugger != nullptr && c.debugger->camera.enabled && c.lastCursor != nullptr) {
        const int32_t cursor[2] = {static_cast<int32_t>(io.MousePos.x), static_cast<int32_t>(io.MousePos.y)};
        const int32_t display[2] = {static_cast<int32_t>(io.DisplaySize.x), static_cast<int32_t>(io.DisplaySize.y)};
        FreeCameraInput input;
        input.guiWantsMouse = io.WantCaptureMouse;
        input.middleDown = ImGui::IsMouseDown(ImGuiMouseButton_Middle);
        input.leftCtrlDown = imgui_compat::isLeftCtrlDown();
        input.leftAltDown = imgui_compat::isLeftAltDown();
        updateFreeCamera(*reinterpret_cast<int32_t(*)[4]>(c.lastCursor), c.debugger->camera, cursor, display, input);
    }
    if (c.debugger != nullptr && c.workload != nullptr) {
        // A right click picks draw calls only when ImGui does not want the mouse, so clicks on the
        // editor's own windows do not reach the game. The popup opens only if the point maps into
        // the game picture and pickCallsAt reports a hit.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right, false) && !io.WantCaptureMouse && c.gamePointFromMouse) {
            if (const std::optional<float2> point = c.gamePointFromMouse({io.MousePos.x, io.MousePos.y})) {
                if (c.debugger->pickCallsAt(*c.workload, *point)) ImGui::OpenPopup(CallPopupId);
            }
        }
        frame.selectDebugger = drawCallIndicesPopup(*c.debugger, *c.workload);
    }

    const float labelWidth = ImGui::CalcTextSize(WidestFieldLabel).x + ImGui::GetStyle().ItemInnerSpacing.x;
    placeEditorWindow(labelWidth);
    // End and PopItemWidth run whether or not Begin returned true, as ImGui requires a matching
    // End even for a collapsed window. That is why shown is kept and tested instead of returning
    // early.
    const bool shown = ImGui::Begin("Game editor");
    // Fields take the window's width less the room for the widest label.
    ImGui::PushItemWidth(-labelWidth);
    if (shown) {
        if (ImGui::BeginTabBar("##tabs")) {
            if (observed("Configuration", ImGui::BeginTabItem("Configuration"))) {
                drawConfiguration(frame);
                ImGui::EndTabItem();
            }
            if (observed("Textures", ImGui::BeginTabItem("Textures"))) {
                drawTextures(frame);
                ImGui::EndTabItem();
            }
            // SetSelected forces the tab to the front in the frame where the call popup asked for
            // it. In other frames the flag is 0 and the user's own choice of tab stands.
            if (observed("Debugger", ImGui::BeginTabItem("Debugger", nullptr,
                                                         frame.selectDebugger ? ImGuiTabItemFlags_SetSelected : 0))) {
                if (c.loadPresets && button("Load presets")) frame.dialog = Dialog::LoadPresets;
                if (c.debugger != nullptr && c.workload != nullptr) {
                    DrawCallKey key;
                    bool keyReady = false;
                    replacementPopups.textures = c.textures;
                    drawDebugger(*c.debugger, *c.workload, c.vi, &replacementPopups, key, keyReady,
                                 c.framebufferManager);
                    // keyReady is an output of drawDebugger. When it is set, the key starts a new
                    // preset, and the library window is expanded and focused so that it is visible
                    // to the user.
                    if (keyReady && c.drawCallLibrary != nullptr) {
                        c.drawCallLibrary->startNewPreset(key);
                        ImGui::SetWindowCollapsed(c.drawCallLibrary->windowTitle, false);
                        ImGui::SetWindowFocus(c.drawCallLibrary->windowTitle);
                    }
                } else {
                    ImGui::Text("No frame has been recorded yet.");
                }
                ImGui::EndTabItem();
            }
            if (observed("Render", ImGui::BeginTabItem("Render"))) {
                drawRender();
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    ImGui::PopItemWidth();
    ImGui::End();
    // This runs after End, so the popup belongs to no tab and stays up while the editor is
    // collapsed. It must come before itemObserver is cleared, because its widgets are observed
    // too.
    drawNewPresetPopup();
    itemObserver = nullptr;
}

void GameEditor::drawNewPresetPopup() {
    DrawCallLibraryInspector* inspector = context.drawCallLibrary;
    // The request flag drives the popup: as long as newPresetRequested is true, the popup is
    // opened again whenever it is found closed. Both the inspector and the preset store are
    // needed, since Create writes from one into the other.
    if (inspector == nullptr || context.drawCallPresets == nullptr || !inspector->newPresetRequested) return;
    if (!ImGui::IsPopupOpen(inspector->newPresetPopupName)) ImGui::OpenPopup(inspector->newPresetPopupName);
    if (!ImGui::BeginPopupModal(inspector->newPresetPopupName, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::InputText("Name", inspector->newPresetName, sizeof(inspector->newPresetName));
    observed("Name", true);
    ImGui::InputText("Material preset", newPresetMaterial, sizeof(newPresetMaterial));
    observed("Material preset", true);
    // The popup stays open with its text when commitNewPreset returns false, so the user can
    // correct the input and try again.
    if (button("Create") && inspector->commitNewPreset(*context.drawCallPresets, newPresetMaterial)) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (button("Cancel")) {
        // Without clearing the request, the next draw would open the popup again.
        inspector->newPresetRequested = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Edits the three configuration records in place and collects change flags. Nothing is published
// from here except the hardware resolve switch, which is written through at once; the rest waits
// for apply. Changes are added with |=, so a flag already set in frame is kept.
void GameEditor::drawConfiguration(Frame& frame) {
    GameEditorContext& c = context;
    if (c.userConfig == nullptr) return;
    UserConfiguration& user = *c.userConfig;
    // 3 marks the starting format as not yet captured, as the combo's own entries are 0 to 2. The
    // first draw stores the format in use then, and the restart note below shows whenever the
    // choice differs from it, going away if the user picks the old value again.
    if (initialInternalColorFormat == 3) initialInternalColorFormat = static_cast<int32_t>(user.internalColorFormat);
    // resolution is kept apart from user_ because apply passes it on as discardFramebuffers. A
    // resolution change also counts as a user change further down.
    bool user_ = false, resolution = false;
    const auto note = [&frame](const char* text) {
        ImGui::Text("%s", text);
        frame.notes.emplace_back(text);
    };

    sectionTitle("User Configuration (persistent)");
    user_ |= comboField("Graphics API", user.graphicsAPI, "D3D12\0Vulkan\0Metal\0Automatic\0");
    if (user.graphicsAPI == UserConfiguration::GraphicsAPI::Metal) {
        note(NotAvailableLine);
    } else if (static_cast<int32_t>(UserConfiguration::resolveGraphicsAPI(user.graphicsAPI)) != c.inspectorAPI) {
        note(RestartLine);
    }
    resolution |= comboField("Resolution Mode", user.resolution, "Original\0Window Integer Scale\0Manual\0");
    if (user.resolution == UserConfiguration::Resolution::Manual) {
        resolution |= ImGui::InputDouble("Resolution Multiplier", &user.resolutionMultiplier, 0.0, 0.0, "%.6f");
    }
    user_ |= ImGui::InputInt("Downsample Multiplier", &user.downsampleMultiplier, 1, 100);

    const bool sampleLocations = c.device != nullptr && c.device->getCapabilities().sampleLocations;
    // Without sample locations the combo is greyed out but still shows the current mode. With no
    // device it is disabled as well.
    ImGui::BeginDisabled(!sampleLocations);
    if (observed("Antialiasing",
                 ImGui::BeginCombo("Antialiasing", antialiasingName(static_cast<int32_t>(user.antialiasing))))) {
        if (c.device != nullptr)
            frame.antialiasingChoices = antialiasingChoices(*c.device, c.colorFormat, c.depthFormat);
        for (int32_t value : frame.antialiasingChoices) {
            const bool selected = value == static_cast<int32_t>(user.antialiasing);
            if (observed(antialiasingName(value), ImGui::Selectable(antialiasingName(value), selected))) {
                user.antialiasing = static_cast<UserConfiguration::Antialiasing>(value);
                user_ = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    user_ |= comboField("Filtering", user.filtering, "Nearest\0Linear\0Pixel Scaling\0");
    resolution |= comboField("Aspect Ratio Mode", user.aspectRatio, "Original\0Expand\0Manual\0");
    if (user.aspectRatio == UserConfiguration::AspectRatio::Manual) {
        resolution |= ImGui::InputDouble("Aspect Ratio", &user.aspectTarget, 0.0, 0.0, "%.6f");
    }
    user_ |= comboField("Extended GBI Aspect Ratio Mode", user.extAspectRatio, "Original\0Expand\0Manual\0");
    if (user.extAspectRatio == UserConfiguration::AspectRatio::Manual) {
        user_ |= ImGui::InputDouble("Extended GBI Aspect Ratio", &user.extAspectTarget, 0.0, 0.0, "%.6f");
    }
    user_ |= comboField("Upscale 2D Mode", user.upscale2D, "Original\0Scaled Only\0All\0");
    user_ |= comboField("Refresh Rate Mode", user.refreshRate, "Original\0Display\0Manual\0");
    if (user.refreshRate == UserConfiguration::RefreshRate::Manual) {
        user_ |= ImGui::InputInt("Refresh Rate Target", &user.refreshRateTarget, 1, 100);
    }
    user_ |= comboField("Color Format", user.internalColorFormat, "Standard\0High\0Automatic\0");
    if (static_cast<int32_t>(user.internalColorFormat) != initialInternalColorFormat) note(RestartLine);
    if (comboField("Hardware Resolve", user.hardwareResolve, "Disabled\0Enabled\0Automatic\0")) {
        user_ = true;
        // "Enabled" and "Automatic" both turn the switch on; only "Disabled" turns it off.
        if (c.usesHardwareResolve != nullptr) {
            *c.usesHardwareResolve = user.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
        }
    }
    user_ |= checkbox("Three-Point Filtering", &user.threePointFiltering);
    user_ |= checkbox("High Performance State", &user.idleWorkActive);
    // Manual values and combos meet here: any resolution edit sets both flags, any other user edit
    // sets only userChanged.
    frame.userChanged |= user_ || resolution;
    frame.resolutionChanged |= resolution;

    // These settings are outside the user record, so changing them does not set userChanged and
    // asks for no save.
    if (c.emulatorConfig != nullptr) {
        EmulatorConfiguration& emulator = *c.emulatorConfig;
        bool changed = false;
        sectionTitle("Emulator Configuration (not persistent)");
        ImGui::Text("Dither");
        ImGui::Indent();
        changed |= checkbox("Post Blend Noise", &emulator.ditherNoise);
        changed |= checkbox("Post Blend Noise Negative", &emulator.ditherNoiseNegative);
        ImGui::Unindent();
        ImGui::Text("Framebuffer");
        ImGui::Indent();
        changed |= checkbox("Render to RAM", &emulator.framebufferRenderToRAM);
        changed |= checkbox("Copy with GPU", &emulator.framebufferCopyWithGPU);
        ImGui::Unindent();
        frame.emulatorChanged |= changed;
    }

    if (c.enhancementConfig != nullptr) {
        EnhancementConfiguration& e = *c.enhancementConfig;
        bool changed = false;
        sectionTitle("Enhancement Configuration (not persistent)");
        // The toggles that do not raise the flag are read straight from this record on this thread.
        ImGui::Text("Framebuffer");
        ImGui::Indent();
        checkboxField("Reinterpretation Fix ULS", e.framebufferReinterpretationFixULS);
        ImGui::Unindent();
        ImGui::Text("Presentation");
        ImGui::Indent();
        // ImGui hides the part from ## on but uses it in the ID, so the row reads "Mode" and stays
        // distinct from other rows of that name.
        changed |= comboField("Mode##Presentation", e.presentationMode, "Console\0Skip Buffering\0Present Early\0");
        changed |= checkboxField("Remove Black Borders", e.removeBlackBorders);
        ImGui::Unindent();
        ImGui::Text("Rect");
        ImGui::Indent();
        changed |= checkboxField("Fix LR with Scissor", e.rectFixLRWithScissor);
        ImGui::Unindent();
        ImGui::Text("F3DEX");
        ImGui::Indent();
        checkboxField("Force Branch", e.f3dexForceBranch);
        ImGui::Unindent();
        ImGui::Text("S2DEX");
        ImGui::Indent();
        checkboxField("Fix Bilerp Mismatch", e.s2dexFixBilerpMismatch);
        checkboxField("Framebuffer Fast Path", e.s2dexFramebufferFastPath);
        ImGui::Unindent();
        ImGui::Text("Textures");
        ImGui::Indent();
        changed |= checkboxField("Scale LOD", e.texturesScaleLOD);
        ImGui::Unindent();
        frame.enhancementChanged |= changed;
    }
}

void GameEditor::drawTextures(Frame& frame) {
    GameEditorContext& c = context;
    if (c.textures == nullptr) {
        ImGui::Text("No texture cache.");
        return;
    }
    TextureReplacements& t = *c.textures;
    // A local copy, so the list tested by the buttons below stays as it was at the start of this
    // draw even if one of them changes the loaded set.
    const std::vector<std::filesystem::path> directories = t.directories();
    for (const std::filesystem::path& path : directories) {
        ImGui::Text("Texture replacement path: %s", reinterpret_cast<const char*>(path.u8string().c_str()));
    }
    const bool single = t.singleDirectory();
    if (!directories.empty()) {
        ImGui::BeginDisabled(!single);
        // The widgets edit copies, and the setters run only on a change, so drawing the tab does
        // not write to the replacements. BeginDisabled blocks both combos unless a single
        // directory is loaded.
        int shift = t.defaultShift();
        if (combo("Default Shift", &shift, "None\0Half\0")) t.setDefaultShift(shift);
        int operation = t.defaultOperation();
        if (combo("Default Operation", &operation, "Preload\0Stream\0Stall\0")) t.setDefaultOperation(operation);
        // 1 is "Stream" in the list above. The test sees the new choice at once, since combo has
        // already written it to operation.
        if (operation != 1) {
            ImGui::Text("Operation modes other than 'Stream' are not good for performance.");
            ImGui::Text("Only set this if you know what you're doing!");
        }
        ImGui::EndDisabled();
        if (!single) ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
    }
    // The child region takes the height left over except 64 pixels, which stay free for the rows
    // of buttons under it. The floor of 1 keeps its height positive in a very short window.
    ImGui::BeginChild("##textureReplacements",
                      {ImGui::GetContentRegionAvail().x, std::max(ImGui::GetContentRegionAvail().y - 64.0f, 1.0f)});
    ImGui::EndChild();

    const bool dumping = c.dumpFolder != nullptr && !c.dumpFolder->empty();
    // The whole row is drawn before a result is acted on. Testing each button inside the else-if
    // chain would skip the buttons after a clicked one for that frame.
    const bool loadPack = button("Load pack");
    ImGui::SameLine();
    const bool loadDirectory = button("Load directory");
    ImGui::SameLine();
    const bool saveDirectory = button("Save directory");
    ImGui::SameLine();
    const bool dump = button(dumping ? "Stop dumping textures" : "Start dumping textures");
    if (loadPack) {
        frame.dialog = Dialog::LoadPack;
    } else if (loadDirectory) {
        frame.dialog = Dialog::LoadDirectory;
    } else if (saveDirectory) {
        t.saveDatabase();
    } else if (dump) {
        // A non-empty folder means dumping is on. Stopping empties it right away; starting needs a
        // folder from the user and so goes through a dialog in apply.
        if (dumping) {
            c.dumpFolder->clear();
        } else {
            frame.dialog = Dialog::DumpFolder;
        }
    }
    if (single) {
        ImGui::SameLine();
        if (button("Remove unused entries")) t.removeUnusedEntries();
    }
    if (!directories.empty()) {
        ImGui::SameLine();
        if (button("Unload textures")) t.clear();
    }
    if (button("Load packs")) frame.dialog = Dialog::LoadPacks;
    ImGui::SameLine();
    if (button("Load directories")) frame.dialog = Dialog::LoadDirectories;
}

void GameEditor::drawRender() {
    GameEditorContext& c = context;
    std::vector<FramePlotLine> lines;
    std::vector<uint32_t> hidden;
    for (const GameEditorTimer& timer : c.timers) {
        if (timer.timer == nullptr) continue;
        // The hidden index counts positions in lines, not in c.timers. With a null timer second
        // and a hidden timer third, the hidden index is 1. It has to be taken before the
        // push_back.
        if (timer.initiallyHidden) hidden.push_back(static_cast<uint32_t>(lines.size()));
        const std::vector<double>& history = timer.timer->history();
        // The line borrows the sample pointer and the name instead of copying them, so the history
        // must stay alive and unresized until drawFramePlot returns. The timer's index becomes the
        // offset where the ring is read first.
        lines.push_back({timer.plotName, history.data(), static_cast<uint32_t>(history.size()), timer.timer->index()});
    }
    drawFramePlot("Frametimes", lines, plot, hidden);
    for (const std::string& line : timerAverageLines(c.timers)) ImGui::TextUnformatted(line.c_str());
    if (c.textures != nullptr) {
        uint64_t used = 0, cached = 0, limit = 0;
        c.textures->poolStats(used, cached, limit);
        ImGui::NewLine();
        // Pool sizes are bytes divided by 1024 * 1024: 268435456 shows as 256.0 MB. The stream
        // average further down turns microseconds into milliseconds, so 1500 shows as 1.5.
        ImGui::Text("Texture Pool Used: %.1f MB\n", static_cast<double>(used) / 1048576.0);
        ImGui::Text("Texture Pool Cached: %.1f MB\n", static_cast<double>(cached) / 1048576.0);
        ImGui::Text("Texture Pool Limit: %1.f MB\n", static_cast<double>(limit) / 1048576.0);
        ImGui::Text("Average Texture Stream: %fms\n",
                    static_cast<double>(c.textures->averageStreamLoadMicroseconds()) / 1000.0);
    }
    if (c.specializedShaderCount) {
        ImGui::NewLine();
        ImGui::Text("Specialized Shaders: %u", c.specializedShaderCount());
    }
    ImGui::NewLine();
    // Each switch is copied, edited and written back whole: the workload thread reads it meanwhile.
    const auto atomicCheckbox = [](const char* label, std::atomic<uint8_t>* flag) {
        if (flag == nullptr) return;
        bool value = flag->load() != 0;
        // The flag is written only on a click, so a frame without one leaves a value set by
        // another thread alone. A null flag draws no checkbox.
        if (checkbox(label, &value)) flag->exchange(value ? 1 : 0);
    };
    atomicCheckbox("Ubershaders Only", c.ubershadersOnly);
    atomicCheckbox("Ubershaders Visible", c.ubershadersVisible);
    ImGui::NewLine();
    const char* api = "Unknown";
    switch (c.inspectorAPI) {
    case 0: api = "D3D12"; break;
    case 1: api = "Vulkan"; break;
    case 2: api = "Metal"; break;
    default: break;
    }
    ImGui::Text("Graphics API: %s", api);
    ImGui::Text("Display Refresh Rate (OS): %d\n", static_cast<int>(c.windowRefreshRate));
    if (c.device != nullptr) {
        const ostrel::RenderDeviceCapabilities& caps = c.device->getCapabilities();
        // This rate comes from the swap chain and is shown only when the device reports display
        // timing; the OS rate above is shown regardless.
        if (caps.displayTiming)
            ImGui::Text("Display Refresh Rate (RHI): %d\n", static_cast<int>(c.swapChainRefreshRate));
        const ostrel::RenderDeviceDescription& description = c.device->getDescription();
        ImGui::Text("Vendor ID: 0x%08x", description.vendorId);
        ImGui::Text("Driver Version: 0x%016llx", static_cast<unsigned long long>(description.driverVersion));
        ImGui::Text("Raytracing: %d", caps.raytracing ? 1 : 0);
        ImGui::Text("Raytracing State Update: %d", caps.raytracingStateUpdate ? 1 : 0);
        ImGui::Text("Sample Locations: %d", caps.sampleLocations ? 1 : 0);
        ImGui::Text("Descriptor Indexing: %d", caps.descriptorIndexing ? 1 : 0);
        ImGui::Text("Scalar Block Layout: %d", caps.scalarBlockLayout ? 1 : 0);
        ImGui::Text("Sampler Mirror Clamp To Edge: %d", caps.samplerMirrorClampToEdge ? 1 : 0);
        ImGui::Text("Present Wait: %d", caps.presentWait ? 1 : 0);
        ImGui::Text("Display Timing: %d", caps.displayTiming ? 1 : 0);
        ImGui::Text("Prefer HDR: %d", caps.preferHDR ? 1 : 0);
    }
}

// Carries out what draw recorded. The configuration copies come first, each in its own scope, so
// the mutex is free again before a dialog waits for the user; holding it there would block other
// threads that need the configuration.
void GameEditor::apply(Frame& frame) {
    GameEditorContext& c = context;
    // Compares sample counts rather than relying on userChanged, so choosing the current mode
    // again triggers no rebuild. The callback runs before the new configuration is published.
    if (c.userConfig != nullptr && c.userConfig->msaaSampleCount() != frame.samplesBefore && c.updateMultisampling) {
        c.updateMultisampling();
    }
    if (frame.userChanged && c.userConfig != nullptr) {
        if (c.saveRequested != nullptr) *c.saveRequested = true;
        // Validation changes the caller's record before the copy, so the shared record and the
        // caller's hold the same values.
        c.userConfig->validate();
        if (c.shared != nullptr) {
            std::lock_guard lock(c.shared->configurationMutex);
            c.shared->userConfiguration = *c.userConfig;
            // The flags are set under the same lock as the copy, so a thread that takes the mutex
            // sees the new configuration together with its flags. discardFramebuffers is true only
            // when this frame changed a resolution or aspect ratio setting.
            c.shared->userConfigurationChanged = true;
            c.shared->discardFramebuffers = frame.resolutionChanged;
            c.shared->userConfigurationApplied = false;
        }
    }
    if (frame.enhancementChanged && c.enhancementConfig != nullptr && c.shared != nullptr) {
        std::lock_guard lock(c.shared->configurationMutex);
        c.shared->enhancementConfiguration = *c.enhancementConfig;
    }
    if (frame.emulatorChanged && c.emulatorConfig != nullptr && c.shared != nullptr) {
        std::lock_guard lock(c.shared->configurationMutex);
        c.shared->emulatorConfiguration = *c.emulatorConfig;
    }
    runDialog(frame.dialog);
    if (c.dialogs != nullptr) {
        // The debugger tab can leave work in replacementPopups during draw. It is run here, after
        // the interface is finished, because it may need a file dialog.
        runPendingReplacement(replacementPopups, *c.dialogs);
        runPendingDump(replacementPopups, *c.dialogs);
    }
}

// Runs the one dialog requested this frame, waiting for the user's answer. When several buttons
// set frame.dialog in one draw, the last one assigned is the one that runs.
void GameEditor::runDialog(Dialog dialog) {
    GameEditorContext& c = context;
    if (dialog == Dialog::None || c.dialogs == nullptr) return;
    const std::vector<FileDialogs::Filter> packs = {{"LMZ Files", "lmz"}};
    std::vector<std::filesystem::path> picked;
    switch (dialog) {
    case Dialog::LoadPack:
    case Dialog::LoadDirectory: {
        const std::filesystem::path path =
            dialog == Dialog::LoadPack ? c.dialogs->pickOpenFile(packs) : c.dialogs->pickDirectory();
        // An empty path means the user cancelled, and the loaded replacements are left as they
        // are.
        if (!path.empty() && c.textures != nullptr) c.textures->loadDirectories({path});
        break;
    }
    case Dialog::LoadPacks:
    case Dialog::LoadDirectories:
        // The dialog is shown again until the user cancels, since one pick returns one path.
        // Picking A, then B, then cancelling loads A and B in a single call, in that order;
        // cancelling at once loads nothing.
        for (;;) {
            const std::filesystem::path path =
                dialog == Dialog::LoadPacks ? c.dialogs->pickOpenFile(packs) : c.dialogs->pickDirectory();
            if (path.empty()) break;
            picked.push_back(path);
        }
        if (!picked.empty() && c.textures != nullptr) c.textures->loadDirectories(picked);
        break;
    case Dialog::DumpFolder:
        if (c.dumpFolder != nullptr) {
            *c.dumpFolder = c.dialogs->pickDirectory();
            // The list of dumped textures is cleared for the newly picked folder. A cancelled pick
            // leaves the folder empty, which drawTextures reads as not dumping.
            if (c.clearDumpedTextures) c.clearDumpedTextures();
        }
        break;
    case Dialog::LoadPresets:
        if (c.loadPresets) {
            const std::filesystem::path path = c.dialogs->pickOpenFile({{"Preset files", "json"}});
            if (!path.empty()) c.loadPresets(path);
        }
        break;
    case Dialog::None: break;
    }
}

} // namespace Lumo
