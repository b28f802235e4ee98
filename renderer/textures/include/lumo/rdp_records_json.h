// The JSON form of the RDP's tile descriptor and texture image (objects of unsigned numbers, keys
// in ascending order), as texture dumps write them.
#pragma once

#include <nlohmann/json.hpp>

#include "lumo/rdp_records.h"

namespace Lumo {

inline void to_json(nlohmann::json& j, const TileDescriptor& t) {
    j = {{"cms", t.cms},       {"cmt", t.cmt},     {"fmt", t.fmt},     {"line", t.line},       {"lrs", t.lrs},
         {"lrt", t.lrt},       {"masks", t.masks}, {"maskt", t.maskt}, {"palette", t.palette}, {"shifts", t.shifts},
         {"shiftt", t.shiftt}, {"siz", t.siz},     {"tmem", t.tmem},   {"uls", t.uls},         {"ult", t.ult}};
}

inline void to_json(nlohmann::json& j, const TextureImage& image) {
    j = {{"address", image.address}, {"fmt", image.fmt}, {"siz", image.siz}, {"width", image.width}};
}

} // namespace Lumo
