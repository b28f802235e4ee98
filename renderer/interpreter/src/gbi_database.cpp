// The microcode database: every build the renderer knows, and the digests of segment prefixes that
// recognise them. Each row is the XXH3-64 (seed 0) of the first `size` bytes of a build's text or
// data segment as it lies in RDRAM, in host word order. Only the rows below have been taken from
// builds so far; a build without rows is listed by name so that rows can be added beside it.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "lumo/gbi_manager.h"

namespace Lumo {

// Two fixed tables are kept here and joined by name: the list of known builds and the digest rows
// that point into it. builtInGBIDatabase() makes its rows through row(), which looks up each build
// name with findGBIDescription(), which in turn scans gbiDescriptions(). The database therefore
// holds pointers to the list's elements, not copies of its text. Both tables are function-local
// statics, built on first use and constant afterwards, so those pointers stay good while the
// program runs.
const std::vector<GBIDescription>& gbiDescriptions() {
    // Names are the lookup key, so each must be unique: of two equal names only the first could be
    // found. The number after the name is the family as the builders in gbi_common.h count it, for
    // example 7 for F3DEX2 and 10 for S2DEX2; rows with 0 belong to none of the families 2-11
    // built there. Flags combine with |, as in GBIFlagLX | GBIFlagRej. The vector must not be
    // changed after construction, since growth would move the elements that database rows point
    // to.
    static const std::vector<GBIDescription> descriptions = {
        {"2.0D, 04-01-96 (F3D.NoN SDK Unknown)", 0, GBIFlagNoN, 0},
        {"F3DTEX/A 1.23", 0, 0, 0},
        {"F3DFLX2.fifo 2.03F.ReJ", 0, GBIFlagLX | GBIFlagRej, 0},
        {"F3DAM2.fifo 2.05", 0, 0, 0},
        {"F3DEX2.fifo 2.08 (Cruis'n Exotica)", 0, 0, 0},
        {"F3DEX2.NoN.fifo 2.05 (Acclaim)", 0, GBIFlagNoN, 0},
        {"2.0H, 02-12-97 (S2D)", 0, 0, 0},
        {"2.0H, 02-12-97 (S2D Variant)", 0, 0, 0},
        {"2.0H, 02-12-97 (S2D.fifo)", 0, 0, 0},
        {"2.0H, 02-12-97 (S2D.fifo Variant)", 0, 0, 0},
        {"2.0D, 04-01-96 (L3D Blast Corps)", 0, 0, 0},
        {"L3DEX 1.00", 0, 0, 0},
        {"L3DEX 1.21", 0, 0, 0},
        {"L3DEX 1.23 (Variant)", 0, 0, 0},
        {"L3DEX 1.23", 0, 0, 0},
        {"L3DEX2.fifo 2.05 (Acclaim)", 0, 0, 0},
        {"ZSortp 0.33", 0, 0, 0},
        {"2.0D, 04-01-96 (F3D SDK 2.0E)", 2, 0, 0},
        {"2.0D, 04-01-96 (F3D SDK 2.0F)", 2, 0, 0},
        {"2.0G, 09-30-96 (F3D SDK Unknown)", 2, 0, 0},
        {"2.0H, 02-12-97 (F3D SDK Unknown)", 2, 0, 0},
        {"2.0D, 04-01-96 (F3D.fifo SDK 2.0E)", 2, 0, 0},
        {"2.0D, 04-01-96 (F3D.NoN SDK 2.0E)", 2, GBIFlagNoN, 0},
        {"2.0G, 09-30-96 (F3D.NoN SDK Unknown)", 2, GBIFlagNoN, 0},
        {"2.0D, 04-01-96 (F3D.NoN.fifo SDK 2.0E)", 2, GBIFlagNoN, 0},
        {"2.0D, 04-01-96 (F3D Blast Corps)", 2, 0, 0},
        {"2.0D, 04-01-96 (F3D.fifo SM64)", 2, 0, 0},
        {"2.0H, 02-12-97 (F3D.fifo SM64 SH/iQue)", 2, 0, 0},
        {"2.0D, 04-01-96 (F3D.fifo SDK 2.0F)", 2, 0, 0},
        {"2.0G, 09-30-96 (F3D Freaky Boy Proto)", 2, 0, 0},
        {"2.0D, 04-01-96 (F3D WG 3D Hockey)", 2, 0, 0},
        {"SW Version: 2.0G, 09-30-96 (GE007)", 3, 0, 0},
        {"SW Version: Unknown (PD)", 4, 0, 0},
        {"SW Version: 2.0D, 04-01-96 (Wave Race)", 5, 0, 0},
        {"F3DEX 0.95", 6, 0, 0},
        {"F3DLX 0.95", 6, GBIFlagLX, 0},
        {"F3DEX 0.96", 6, 0, 0},
        {"F3DEX 1.00", 6, 0, 0},
        {"F3DLP 0.96.Rej", 6, GBIFlagLX | GBIFlagRej, 0},
        {"F3DEX 1.21", 6, 0, 0},
        {"F3DEX 1.23 (Variant)", 6, 0, 0},
        {"F3DEX 1.21 (Variant)", 6, 0, 0},
        {"F3DLX 1.21", 6, GBIFlagLX, 0},
        {"F3DLX 1.23 (Variant)", 6, GBIFlagLX, 0},
        {"F3DLX 1.21.Rej", 6, GBIFlagLX | GBIFlagRej, 0},
        {"F3DLP 1.21.Rej", 6, GBIFlagLX | GBIFlagRej, 0},
        {"F3DLX 1.22", 6, GBIFlagLX, 0},
        {"F3DEX 1.23", 6, 0, 0},
        {"F3DLX 1.23", 6, GBIFlagLX, 0},
        {"F3DLX 1.23.Rej", 6, GBIFlagLX | GBIFlagRej, 0},
        {"F3DLX 1.23.Rej (Variant)", 6, GBIFlagLX | GBIFlagRej, 0},
        {"F3DLP 1.23.Rej", 6, GBIFlagLX | GBIFlagRej, 0},
        {"F3DEX.NoN 0.96", 6, GBIFlagNoN, 0},
        {"F3DEX.NoN 1.00", 6, GBIFlagNoN, 0},
        {"F3DLX.NoN 1.00", 6, GBIFlagLX | GBIFlagNoN, 0},
        {"F3DEX.NoN 1.21", 6, GBIFlagNoN, 0},
        {"F3DEX.NoN 1.22", 6, GBIFlagNoN, 0},
        {"F3DEX.NoN 1.23 (Variant)", 6, GBIFlagNoN, 0},
        {"F3DEX.NoN 1.21 (Variant)", 6, GBIFlagNoN, 0},
        {"F3DLX.NoN 1.21", 6, GBIFlagLX | GBIFlagNoN, 0},
        {"F3DLX.NoN 1.23 (Variant)", 6, GBIFlagLX | GBIFlagNoN, 0},
        {"F3DEX.NoN 1.22 (Variant)", 6, GBIFlagNoN, 0},
        {"F3DEX.NoN 1.23", 6, GBIFlagNoN, 0},
        {"F3DLX.NoN 1.23", 6, GBIFlagLX | GBIFlagNoN, 0},
        {"F3DEX2.fifo 2.03", 7, 0, 0},
        {"F3DLX2.fifo 2.03.Rej", 7, GBIFlagLX | GBIFlagRej, 0},
        {"F3DEX2.fifo 2.04", 7, 0, 0},
        {"F3DEX2.fifo 2.04H", 7, GBIFlagH, 0},
        {"F3DEX2.fifo 2.05", 7, 0, 0},
        {"F3DEX2.fifo 2.05.Rej", 7, GBIFlagRej, 0},
        {"F3DEX2.fifo 2.06.Rej", 7, GBIFlagRej, 0},
        {"F3DLX2.fifo 2.05.Rej", 7, GBIFlagLX | GBIFlagRej, 0},
        {"F3DLX2.fifo 2.06.Rej", 7, GBIFlagLX | GBIFlagRej, 0},
        {"F3DEX2.fifo 2.06", 7, 0, 0},
        {"F3DEX2.fifo 2.07", 7, 0, 0},
        {"F3DEX2.fifo 2.08", 7, 0, 0},
        {"F3DEX2.fifo 2.08.Rej", 7, GBIFlagRej, 0},
        {"F3DLX2.fifo 2.08.Rej", 7, GBIFlagLX | GBIFlagRej, 0},
        {"F3DEX2.fifo 2.08 (POSLIGHT)", 7, 0, 1},
        {"F3DEX2.xbus 2.05", 7, 0, 0},
        {"F3DEX2.xbus 2.07", 7, 0, 0},
        {"F3DLX2.xbus 2.07.Rej", 7, GBIFlagLX | GBIFlagRej, 0},
        {"F3DEX2.xbus 2.08", 7, 0, 0},
        {"F3DLX2.xbus 2.08.Rej", 7, GBIFlagLX | GBIFlagRej, 0},
        {"F3DEX2.NoN.fifo 2.03", 7, GBIFlagNoN, 0},
        {"F3DEX2.NoN.fifo 2.04", 7, GBIFlagNoN, 0},
        {"F3DEX2.NoN.fifo 2.05", 7, GBIFlagNoN, 0},
        {"F3DEX2.NoN.fifo 2.06", 7, GBIFlagNoN, 0},
        {"F3DEX2.NoN.fifo 2.07", 7, GBIFlagNoN, 0},
        {"F3DEX2.NoN.fifo 2.08", 7, GBIFlagNoN, 0},
        {"F3DEX2.NoN.fifo 2.08H", 7, GBIFlagNoN | GBIFlagH, 0},
        {"F3DEX2.NoN.xbus 2.06", 7, GBIFlagNoN, 0},
        {"F3DEX2.NoN.xbus 2.08", 7, GBIFlagNoN, 0},
        {"F3DZEX2.NoN.fifo 2.06H", 8, GBIFlagNoN, 0},
        {"F3DZEX2.NoN.fifo 2.08I", 8, GBIFlagNoN, 1},
        {"F3DZEX2.NoN.fifo 2.08J", 8, GBIFlagNoN, 1},
        {"S2DEX 1.03", 9, 0, 0},
        {"S2DEX 1.05", 9, 0, 0},
        {"S2DEX 1.06", 9, 0, 0},
        {"S2DEX 1.07", 9, 0, 0},
        {"S2DEX2.fifo 2.04", 10, 0, 0},
        {"S2DEX2.fifo 2.05", 10, 0, 0},
        {"S2DEX2.fifo 2.06", 10, 0, 0},
        {"S2DEX2.fifo 2.07", 10, 0, 0},
        {"S2DEX2.fifo 2.05 [Safe]", 10, 0, 0},
        {"S2DEX2.fifo 2.08", 10, 0, 0},
        {"S2DEX2.xbus 2.06", 10, 0, 0},
        {"S2DEX2.xbus 2.08", 10, 0, 0},
        {"L3DEX2.fifo 2.05", 11, 0, 0},
        {"L3DEX2.fifo 2.06", 11, 0, 0},
        {"L3DEX2.fifo 2.08", 11, 0, 0},
    };
    return descriptions;
}

const GBIDescription* findGBIDescription(const char* name) {
    // The reference matters: with a copy, the address returned below would be that of a loop
    // variable that is already gone.
    for (const GBIDescription& description : gbiDescriptions()) {
        if (std::strcmp(description.name, name) == 0) {
            return &description;
        }
    }
    // Null means that no build has this name.
    return nullptr;
}

// Orders each of the three lists by prefix size, smallest first, independently of the others. The
// sort is stable, so rows of equal size keep the order they were listed in. Rows appended later
// stay out of order until this runs again.
void GBIDatabase::sort() {
    // The comparison has to be strict; <= would break the ordering that std::stable_sort requires.
    const auto bySize = [](const GBIDatabaseEntry& a, const GBIDatabaseEntry& b) { return a.size < b.size; };
    std::stable_sort(text.begin(), text.end(), bySize);
    std::stable_sort(data.begin(), data.end(), bySize);
    std::stable_sort(extra.begin(), extra.end(), bySize);
}

namespace {

// Several names in one row mean that those builds share the digest for that prefix. Every name
// must be spelled exactly as in gbiDescriptions(), because the lookup result is stored as it
// comes, null included.
GBIDatabaseEntry row(uint32_t size, uint64_t hash, std::initializer_list<const char*> names) {
    GBIDatabaseEntry entry{size, hash, {}};
    for (const char* name : names) {
        // Pointers are added in the order the names are given, so the first name listed is the
        // first candidate in the entry.
        entry.descriptions.push_back(findGBIDescription(name));
    }
    return entry;
}

} // namespace

const GBIDatabase& builtInGBIDatabase() {
    // Filling a local inside a lambda that is called at once lets the finished database be const,
    // and the static runs it a single time.
    static const GBIDatabase database = [] {
        GBIDatabase tables;
        // Sizes are in bytes: 0x1400 is 5120, and its row names three family 2 builds that this
        // digest alone cannot tell apart.
        tables.text = {
            row(0x1390, 0xCF55FAE288BFE48DULL, {"F3DEX2.fifo 2.08"}),
            row(0x1400, 0x34EAA6E921BCF1B2ULL,
                {"2.0D, 04-01-96 (F3D SDK 2.0F)", "2.0G, 09-30-96 (F3D SDK Unknown)",
                 "2.0H, 02-12-97 (F3D SDK Unknown)"}),
            row(0x1630, 0x4588323F6F7E7720ULL, {"F3DEX2.fifo 2.08 (POSLIGHT)"}),
        };
        // F3DEX2.fifo 2.08 has a row here as well as in the text list, with its own size and
        // digest: 0x420 (1056 bytes) here against 0x1390 (5008 bytes) there.
        tables.data = {
            row(0x420, 0x3D4CAB9C82AD3772ULL, {"F3DEX2.fifo 2.08"}),
            row(0x800, 0x276AC049785A7E70ULL, {"2.0D, 04-01-96 (F3D.fifo SM64)", "2.0D, 04-01-96 (F3D.fifo SDK 2.0E)"}),
        };
        tables.extra = {
            row(0x3F0, 0x56A837AB6D5BB446ULL, {"L3DEX2.fifo 2.06"}),
        };
        // Sorting here means a new row may be written anywhere in its list above.
        tables.sort();
        return tables;
    }();
    return database;
}

} // namespace Lumo
