// Value types shared by every part of the document library: strings, vectors, colours, transforms,
// the variant that carries property and attribute values, and properties themselves.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarndoc {

using String = std::string;

struct Vector2f {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vector2f&, const Vector2f&) = default;
};

struct Vector2i {
    int x = 0;
    int y = 0;
    friend bool operator==(const Vector2i&, const Vector2i&) = default;
};

// Straight (not premultiplied) RGBA, one byte per channel.
struct Colourb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
    friend bool operator==(const Colourb&, const Colourb&) = default;
};

// Column-major 4x4 matrix: element (row r, column c) is at index c * 4 + r.
struct Matrix4f {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    friend bool operator==(const Matrix4f&, const Matrix4f&) = default;
};

// Units of a property value. The numbers are stored by callers, so they are fixed.
enum class Unit : uint8_t {
    UNKNOWN = 0,
    NUMBER,
    PX,
    DP,
    PERCENT,
    KEYWORD,
    STRING,
    COLOUR,
    TRANSFORM,
};

struct Translate2D {
    float x = 0.0f;
    float y = 0.0f;
    Unit unit = Unit::PX;
    friend bool operator==(const Translate2D&, const Translate2D&) = default;
};

struct Scale2D {
    float x = 1.0f;
    float y = 1.0f;
    friend bool operator==(const Scale2D&, const Scale2D&) = default;
};

struct Rotate2D {
    float deg = 0.0f;
    friend bool operator==(const Rotate2D&, const Rotate2D&) = default;
};

using TransformPrimitive = std::variant<Translate2D, Scale2D, Rotate2D>;

// An ordered list of 2D primitives, applied about the centre of the element's border box.
class Transform {
public:
    Transform() = default;
    explicit Transform(std::vector<TransformPrimitive> primitives) : primitives_(std::move(primitives)) {}

    const std::vector<TransformPrimitive>& GetPrimitives() const { return primitives_; }
    std::vector<TransformPrimitive>& GetPrimitives() { return primitives_; }
    void AddPrimitive(const TransformPrimitive& p) { primitives_.push_back(p); }

    friend bool operator==(const Transform&, const Transform&) = default;

private:
    std::vector<TransformPrimitive> primitives_;
};

using TransformPtr = std::shared_ptr<Transform>;

// The value of a property, an attribute or an event parameter. Booleans are held as the integers
// 0 and 1, so a flag attribute reads back as an int.
class Variant {
public:
    using Storage = std::variant<std::monostate, int, float, String, Colourb, TransformPtr>;

    Variant() = default;
    Variant(int v) : value_(v) {}
    Variant(bool v) : value_(v ? 1 : 0) {}
    Variant(int64_t v) : value_(static_cast<int>(v)) {}
    Variant(unsigned v) : value_(static_cast<int>(v)) {}
    Variant(float v) : value_(v) {}
    Variant(double v) : value_(static_cast<float>(v)) {}
    Variant(String v) : value_(std::move(v)) {}
    Variant(const char* v) : value_(String(v)) {}
    Variant(std::string_view v) : value_(String(v)) {}
    Variant(Colourb v) : value_(v) {}
    Variant(TransformPtr v) : value_(std::move(v)) {}

    bool IsEmpty() const { return value_.index() == 0; }
    const Storage& GetStorage() const { return value_; }

    // Converts to the requested type where a sensible conversion exists (int <-> float, numbers to
    // and from text); otherwise returns the default.
    template <typename T>
    T Get(T default_value = T()) const;

    friend bool operator==(const Variant& a, const Variant& b);

private:
    Storage value_;
};

template <>
int Variant::Get<int>(int default_value) const;
template <>
float Variant::Get<float>(float default_value) const;
template <>
bool Variant::Get<bool>(bool default_value) const;
template <>
String Variant::Get<String>(String default_value) const;
template <>
Colourb Variant::Get<Colourb>(Colourb default_value) const;
template <>
TransformPtr Variant::Get<TransformPtr>(TransformPtr default_value) const;

// A small ordered map of names to values: element attributes and event parameters. Insertion
// order is kept, so attributes are reported in the order markup gave them.
class Dictionary {
public:
    using Item = std::pair<String, Variant>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Item> items);

    const Variant* Get(std::string_view name) const;
    // Returns true when the stored value changed (a new name or a different value).
    bool Set(std::string_view name, Variant value);
    bool Remove(std::string_view name);
    void Clear() { items_.clear(); }

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::vector<Item>::const_iterator begin() const { return items_.begin(); }
    std::vector<Item>::const_iterator end() const { return items_.end(); }

    friend bool operator==(const Dictionary&, const Dictionary&) = default;

private:
    std::vector<Item> items_;
};

using ElementAttributes = Dictionary;
using ParameterMap = std::vector<std::pair<String, int>>;

// One property value with its unit. Equality compares transforms by content, so a caller that
// rebuilds an equal transform does not invalidate anything.
struct Property {
    Variant value;
    Unit unit = Unit::UNKNOWN;

    Property() = default;
    Property(Variant v, Unit u) : value(std::move(v)), unit(u) {}

    template <typename T>
    T Get(T default_value = T()) const {
        return value.Get<T>(default_value);
    }

    friend bool operator==(const Property& a, const Property& b) { return a.unit == b.unit && a.value == b.value; }
};

} // namespace quarndoc
