// The mod texture exports: pixels or an encoded image file in guest memory become a named UI
// texture ("?/mod_api/<id>"), shown in image elements and later destroyed. Bytes are copied
// during the call and handed to the render interface's queue; nothing is decoded or uploaded on
// the game thread, and a release goes through the same queue, so the renderer thread applies it.
//
// Sizes and ranges are checked before an id is taken: each side at most kMaxImageSide, the byte
// count computed in 64 bits and no larger than the committed RDRAM, and the guest range inside
// it. Ids are never reused.
#include "quarnui/ui_api.h"

#include "guest_args.h"

#include "quarnui/element.h"
#include "quarnui/label_button.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"

#include "quarn/overlays.h"
#include "quarn/rdram.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace quarnui {

std::string mod_texture_name(int32_t id) { return "?/mod_api/" + std::to_string(static_cast<uint32_t>(id)); }

namespace {

using namespace api;

constexpr const char* kSource = "quarnui\\src\\api\\ui_api_images";

std::mutex g_images_mutex;
int32_t g_next_texture_id = 0;
std::unordered_set<int32_t> g_live_textures;
thread_local std::vector<char> t_staging;

int32_t take_texture_id() {
    std::lock_guard lock(g_images_mutex);
    const int32_t id = g_next_texture_id++;
    g_live_textures.insert(id);
    return id;
}

void quarnui_create_texture_rgba32(uint8_t* rdram, CpuContext* ctx) {
    const uint32_t address = arg_u32(rdram, ctx, 0);
    const uint32_t width = arg_u32(rdram, ctx, 1), height = arg_u32(rdram, ctx, 2);
    if (width > uint32_t(kMaxImageSide) || height > uint32_t(kMaxImageSide)) {
        char text[128];
        std::snprintf(text, sizeof text, "Fatal error in mod - attempted to create a texture of %u x %u pixels", width,
                      height);
        mod_fatal(kSource, __LINE__, __func__, text);
    }
    const uint64_t length = uint64_t(width) * height * 4;
    read_guest_bytes(rdram, address, length, t_staging);
    const int32_t id = take_texture_id();
    queue_image_from_bytes_rgba32(mod_texture_name(id), t_staging, int(width), int(height));
    set_result_u32(ctx, uint32_t(id));
}

void quarnui_create_texture_image_bytes(uint8_t* rdram, CpuContext* ctx) {
    const uint32_t address = arg_u32(rdram, ctx, 0);
    read_guest_bytes(rdram, address, arg_u32(rdram, ctx, 1), t_staging);
    const int32_t id = take_texture_id();
    queue_image_from_bytes_file(mod_texture_name(id), t_staging);
    set_result_u32(ctx, uint32_t(id));
}

void quarnui_destroy_texture(uint8_t* rdram, CpuContext* ctx) {
    const int32_t id = int32_t(arg_u32(rdram, ctx, 0));
    const std::string name = mod_texture_name(id);
    std::unique_lock lock(g_images_mutex);
    if (g_live_textures.erase(id) == 0)
        mod_fatal(kSource, __LINE__, "release_texture",
                  "Fatal error in mod - attempted to destroy texture that doesn't exist!");
    // Queued to the renderer thread, which owns the library's textures.
    release_image(name);
}

void quarnui_create_imageview(uint8_t* rdram, CpuContext* ctx) {
    ContextId context{arg_u32(rdram, ctx, 0)};
    Element* parent = resolve_parent(context, arg_u32(rdram, ctx, 1));
    const std::string name = mod_texture_name(int32_t(arg_u32(rdram, ctx, 2)));
    Image* image = context.create_element<Image>(parent, name);
    set_result_u32(ctx, image->get_resource_id().value);
}

void quarnui_set_imageview_texture(uint8_t* rdram, CpuContext* ctx) {
    const uint32_t id = arg_u32(rdram, ctx, 0);
    constexpr const char* message = "Fatal error in mod - attempted to set texture of non-element";
    if (id == kNoneId) mod_fatal(kSource, __LINE__, __func__, message);
    Style* style = id == kRootId ? get_current_context().get_root_element() : ResourceId{id}.operator->();
    if (!style->is_element()) mod_fatal(kSource, __LINE__, __func__, message);
    static_cast<Element*>(style)->set_src(mod_texture_name(int32_t(arg_u32(rdram, ctx, 1))));
}

} // namespace

void register_ui_image_exports() {
    using quarn::overlays::register_base_export;
    register_base_export("quarnui_create_texture_rgba32", quarnui_create_texture_rgba32);
    register_base_export("quarnui_create_texture_image_bytes", quarnui_create_texture_image_bytes);
    register_base_export("quarnui_destroy_texture", quarnui_destroy_texture);
    register_base_export("quarnui_create_imageview", quarnui_create_imageview);
    register_base_export("quarnui_set_imageview_texture", quarnui_set_imageview_texture);
}

} // namespace quarnui
