// The interfaces the host supplies: rendering and system services.
#pragma once

#include <quarndoc/types.h>

namespace quarndoc {

using TextureHandle = uintptr_t;

// 20 bytes: position, straight-alpha colour, texture coordinates.
struct Vertex {
    Vector2f position;
    Colourb colour;
    Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20);

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    virtual void RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                                TextureHandle texture, const Vector2f& translation) = 0;
    virtual void EnableScissorRegion(bool enable) = 0;
    virtual void SetScissorRegion(int x, int y, int width, int height) = 0;
    // Null means identity.
    virtual void SetTransform(const Matrix4f* transform) = 0;
    virtual bool LoadTexture(TextureHandle& handle, Vector2i& dimensions, const String& source) = 0;
    virtual bool GenerateTexture(TextureHandle& handle, const uint8_t* rgba, const Vector2i& dimensions) = 0;
    virtual void ReleaseTexture(TextureHandle handle) = 0;
};

enum class LogType : uint8_t { Error, Warning, Info, Debug };

class SystemInterface {
public:
    virtual ~SystemInterface() = default;
    // Seconds since an arbitrary start.
    virtual double GetElapsedTime();
    // Returns true to go on (the library never stops on a message).
    virtual bool LogMessage(LogType type, const String& message);
    // "" is the default arrow, "pointer" and "text" the others.
    virtual void SetMouseCursor(const String&) {}
    virtual void SetClipboardText(const String&) {}
    virtual void GetClipboardText(String& text) { text.clear(); }
    virtual void ActivateKeyboard() {}
    virtual void DeactivateKeyboard() {}
};

class ElementDocument;

class Plugin {
public:
    static constexpr int kEvtBasic = 1;
    static constexpr int kEvtDocument = 2;
    virtual ~Plugin() = default;
    virtual int GetEventClasses() { return kEvtBasic | kEvtDocument; }
    virtual void OnDocumentLoad(ElementDocument*) {}
};

} // namespace quarndoc
