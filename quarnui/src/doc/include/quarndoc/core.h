// Library start and stop, the installed interfaces, contexts and plugins.
#pragma once

#include <quarndoc/context.h>
#include <quarndoc/interfaces.h>

namespace quarndoc {

// Not owned. Without one, messages go to standard error.
void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();

bool Initialise();
// Destroys every context; registered parsers, instancers and plugins are forgotten.
void Shutdown();

Context* CreateContext(const String& name, Vector2i dimensions);
Context* GetContext(const String& name);
bool RemoveContext(const String& name);

// Releases every texture the library made or loaded; each is created again when next needed.
void ReleaseTextures();
// Releases the texture loaded for an image source; its users load it again at their next
// render. False when no texture of that source is loaded.
bool ReleaseTexture(const String& source);

// The shared textures, for tests and benchmarks: glyph atlas pages in use, and SVG files
// rasterised since Initialise.
struct TextureStatistics {
    int atlas_pages = 0;
    long svg_rasterisations = 0;
};
TextureStatistics GetTextureStatistics();

// Not owned.
void RegisterPlugin(Plugin* plugin);
void UnregisterPlugin(Plugin* plugin);

// Logs through the system interface.
void Log(LogType type, const String& message);

} // namespace quarndoc
