/*
 * Compares and converts the values a Variant can hold, and keeps named Variants in a Dictionary, a
 * plain list searched from the front. Each Get tries its own type first, then the conversions it
 * knows, and returns the caller's default when none applies. Dictionary::Set relies on Variant
 * equality to tell whether a write changed anything.
 */
#include <quarndoc/types.h>

#include <charconv>
#include <cstdio>

namespace quarndoc {

// Different held types are never equal, so int 1 differs from float 1. Transforms compare by
// content, not by pointer; a null one equals only another null.
bool operator==(const Variant& a, const Variant& b) {
    if (a.value_.index() != b.value_.index()) return false;
    if (const auto* ta = std::get_if<TransformPtr>(&a.value_)) {
        const TransformPtr& tb = std::get<TransformPtr>(b.value_);
        if (!*ta || !tb) return *ta == tb;
        return **ta == *tb;
    }
    return a.value_ == b.value_;
}

// Floats are cut toward zero: 2.9 gives 2. A string needs only to start with a number, so "12px"
// gives 12, while "px", " 12" and a number too large for int give the default.
template <>
int Variant::Get<int>(int default_value) const {
    if (const int* v = std::get_if<int>(&value_)) return *v;
    if (const float* v = std::get_if<float>(&value_)) return static_cast<int>(*v);
    if (const String* v = std::get_if<String>(&value_)) {
        int out = 0;
        auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
        if (ec == std::errc() && ptr != v->data()) return out;
    }
    return default_value;
}

template <>
float Variant::Get<float>(float default_value) const {
    if (const float* v = std::get_if<float>(&value_)) return *v;
    if (const int* v = std::get_if<int>(&value_)) return static_cast<float>(*v);
    if (const String* v = std::get_if<String>(&value_)) {
        float out = 0;
        auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
        if (ec == std::errc() && ptr != v->data()) return out;
    }
    return default_value;
}

// Only these four exact spellings count; "TRUE" or "yes" gives the default.
template <>
bool Variant::Get<bool>(bool default_value) const {
    if (const int* v = std::get_if<int>(&value_)) return *v != 0;
    if (const float* v = std::get_if<float>(&value_)) return *v != 0.0f;
    if (const String* v = std::get_if<String>(&value_)) {
        if (*v == "true" || *v == "1") return true;
        if (*v == "false" || *v == "0") return false;
    }
    return default_value;
}

template <>
String Variant::Get<String>(String default_value) const {
    if (const String* v = std::get_if<String>(&value_)) return *v;
    if (const int* v = std::get_if<int>(&value_)) return std::to_string(*v);
    // %g keeps six significant digits: 0.5 gives "0.5", but 1234567 gives "1.23457e+06".
    if (const float* v = std::get_if<float>(&value_)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", double(*v));
        return buf;
    }
    return default_value;
}

template <>
Colourb Variant::Get<Colourb>(Colourb default_value) const {
    if (const Colourb* v = std::get_if<Colourb>(&value_)) return *v;
    return default_value;
}

template <>
TransformPtr Variant::Get<TransformPtr>(TransformPtr default_value) const {
    if (const TransformPtr* v = std::get_if<TransformPtr>(&value_)) return *v;
    return default_value;
}

// Goes through Set, so a repeated name keeps its first position and takes the last value.
Dictionary::Dictionary(std::initializer_list<Item> items) {
    for (const Item& item : items) Set(item.first, item.second);
}

const Variant* Dictionary::Get(std::string_view name) const {
    for (const Item& item : items_)
        if (item.first == name) return &item.second;
    return nullptr;
}

// Returns whether the contents changed. Writing an equal value reports false, but int 1 over float
// 1 is a change.
bool Dictionary::Set(std::string_view name, Variant value) {
    for (Item& item : items_) {
        if (item.first == name) {
            if (item.second == value) return false;
            item.second = std::move(value);
            return true;
        }
    }
    items_.emplace_back(String(name), std::move(value));
    return true;
}

// Set keeps names unique, so removing the first match is enough.
bool Dictionary::Remove(std::string_view name) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->first == name) {
            items_.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace quarndoc
