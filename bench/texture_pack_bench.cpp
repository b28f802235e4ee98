// Texture packs: member reads through the zip file system beside their floors (memcpy of the
// stored bytes, raw inflate, ZSTD_decompressDCtx on the same member), and loading a database of
// about 50k entries over 50k files with tens of wildcard filters.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <nlohmann/json.hpp>

#include "harness/zip_writer.h"
#include "lumo/file_system.h"
#include "lumo/replacement_database.h"

namespace {

using namespace Lumo;

// 4,194,304 bytes, the uncompressed size of each member. The zip reads and their floors all
// produce this much, which makes their throughput figures comparable.
constexpr size_t MemberBytes = 4 << 20;

// Each byte mixes a value that steps every 64 bytes with noise in its low four bits. At index 6400
// the step is 100 (0x64), so the byte lies between 0x60 and 0x6F. The data thus compresses, but
// not to almost nothing, and the fixed seed gives the same bytes on every run.
std::vector<uint8_t> textureLikeBytes() {
    std::vector<uint8_t> data(MemberBytes);
    uint32_t state = 1;
    for (size_t i = 0; i < data.size(); i++) {
        state = state * 1664525u + 1013904223u;
        data[i] = uint8_t((i / 64) ^ ((state >> 24) & 0x0F));
    }
    return data;
}

// Holds the same bytes as a zip on disk, as plain data, as a raw deflate stream and as a zstd
// frame, so that each zip read has a floor working on equal content.
struct Pack {
    std::filesystem::path path;
    std::vector<uint8_t> data = textureLikeBytes();
    std::vector<uint8_t> deflated, zstd;
    std::unique_ptr<FileSystemZip> fs;

    Pack() {
        // The process id keeps two benchmark runs at the same time from sharing one file.
        path = std::filesystem::temp_directory_path() / ("bench-pack-" + std::to_string(::getpid()) + ".lmz");
        harness::ZipWriter zip;
        zip.add("stored.dds", data, harness::ZipMethod::Stored);
        zip.add("deflate.dds", data, harness::ZipMethod::Deflate);
        zip.add("zstd.dds", data, harness::ZipMethod::Zstd);
        // The archive has to be on disk before the file system opens it in the next statement.
        zip.write(path);
        fs = FileSystemZip::create(path, "");
        z_stream stream{};
        // Negative window bits select raw deflate, without zlib header or checksum, which is the
        // form zip members use. BM_FloorInflate must pass the same -15 to read it.
        deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // Room for the worst case lets a single deflate call with Z_FINISH complete the stream;
        // the buffer is cut to the bytes really written afterwards.
        deflated.resize(deflateBound(&stream, uLong(data.size())));
        stream.next_in = data.data();
        stream.avail_in = uInt(data.size());
        stream.next_out = deflated.data();
        stream.avail_out = uInt(deflated.size());
        deflate(&stream, Z_FINISH);
        deflated.resize(stream.total_out);
        deflateEnd(&stream);
        zstd.resize(ZSTD_compressBound(data.size()));
        // The compression finishes before the outer resize starts, so this only trims the buffer
        // from its worst-case bound to the returned size.
        zstd.resize(ZSTD_compress(zstd.data(), zstd.size(), data.data(), data.size(), 3));
    }
    ~Pack() {
        // Members are destroyed after this body, so without the reset the file would be removed
        // while the file system object still existed.
        fs.reset();
        std::filesystem::remove(path);
    }
};

// Built on first use and shared by all the member benchmarks, so compression happens once and
// outside their loops. Its destructor removes the archive when the program exits.
Pack& pack() {
    static Pack instance;
    return instance;
}

void readMember(benchmark::State& state, const char* name) {
    Pack& p = pack();
    std::vector<uint8_t> out(MemberBytes);
    for (auto _ : state) {
        if (!p.fs->load(name, out.data(), out.size())) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts uncompressed bytes, whatever the member's method.
    state.SetBytesProcessed(int64_t(state.iterations()) * MemberBytes);
}

void BM_ZipStored(benchmark::State& state) { readMember(state, "stored.dds"); }
void BM_ZipDeflate(benchmark::State& state) { readMember(state, "deflate.dds"); }
void BM_ZipZstd(benchmark::State& state) { readMember(state, "zstd.dds"); }

void BM_FloorMemcpy(benchmark::State& state) {
    Pack& p = pack();
    std::vector<uint8_t> out(MemberBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), p.data.data(), MemberBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * MemberBytes);
}

void BM_FloorInflate(benchmark::State& state) {
    Pack& p = pack();
    std::vector<uint8_t> out(MemberBytes);
    for (auto _ : state) {
        // A stream is used up by one member, so its set-up and tear-down are repeated and belong
        // to this floor.
        z_stream stream{};
        inflateInit2(&stream, -15);
        stream.next_in = p.deflated.data();
        stream.avail_in = uInt(p.deflated.size());
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * MemberBytes);
}

void BM_FloorZstd(benchmark::State& state) {
    Pack& p = pack();
    std::vector<uint8_t> out(MemberBytes);
    // Unlike the inflate stream, the context is reused across iterations, which keeps its
    // allocation out of the timing.
    ZSTD_DCtx* context = ZSTD_createDCtx();
    for (auto _ : state) {
        ZSTD_decompressDCtx(context, out.data(), out.size(), p.zstd.data(), p.zstd.size());
        benchmark::DoNotOptimize(out.data());
    }
    ZSTD_freeDCtx(context);
    state.SetBytesProcessed(int64_t(state.iterations()) * MemberBytes);
}

// Each zip read is registered directly before its floor, so the report shows them in pairs.
BENCHMARK(BM_ZipStored);
BENCHMARK(BM_FloorMemcpy);
BENCHMARK(BM_ZipDeflate);
BENCHMARK(BM_FloorInflate);
BENCHMARK(BM_ZipZstd);
BENCHMARK(BM_FloorZstd);

// 50k files, half named by path in the database, half found by their lumo auto-path key.
class ListedFiles final : public FileSystem {
public:
    // A position in the owner's name list; the list is held by reference, so the ListedFiles
    // object must outlive its iterators. A position equal to the list's size marks the end.
    class Iterator final : public FileSystemIteratorImplementation {
    public:
        Iterator(const std::vector<std::string>& names, size_t at) : names(names), at(at) {}
        const std::string& current() override { return names[at]; }
        void increment() override { at++; }
        // Only positions are compared, and the cast is unchecked: both sides must be iterators of
        // this type over the same list.
        bool equals(const FileSystemIteratorImplementation& other) const override {
            return at == static_cast<const Iterator&>(other).at;
        }

    private:
        const std::vector<std::string>& names;
        size_t at;
    };
    // File i lies in group i % 40 and is named after the hash text of i * 977: file 41 is in
    // group1 with the hash of 40057. databaseText repeats this formula, and its entries resolve
    // only while the two agree.
    explicit ListedFiles(size_t count) {
        for (size_t i = 0; i < count; i++) {
            names.push_back("textures/group" + std::to_string(i % 40) + "/" +
                            ReplacementDatabase::hashToString(i * 977) + ".dds");
            // The vector gives a stable order for iteration, the set quick look-ups by path.
            present.insert(names.back());
        }
    }
    FileSystemIterator begin() override { return FileSystemIterator(std::make_shared<Iterator>(names, 0)); }
    FileSystemIterator end() override { return FileSystemIterator(std::make_shared<Iterator>(names, names.size())); }
    // No contents stand behind the names, so only listing and path look-ups work here.
    bool load(const std::string&, uint8_t*, size_t) override { return false; }
    uint64_t getSize(const std::string&) override { return 0; }
    bool exists(const std::string& path) override { return present.count(path) != 0; }
    std::string makeCanonical(const std::string& path) override { return present.count(path) ? path : std::string(); }

    std::vector<std::string> names;
    std::unordered_set<std::string> present;
};

constexpr size_t PackEntries = 50000;

// Builds the database and turns it into JSON once; the benchmarks parse this shared text.
const std::string& databaseText() {
    static const std::string text = [] {
        ReplacementDatabase db;
        for (int i = 0; i < 30; i++) {
            db.operationFilters.push_back({"textures/group" + std::to_string(i) + "/*", ReplacementOperation::Preload});
            db.shiftFilters.push_back({"*group" + std::to_string(i) + "?/*", ReplacementShift::None});
        }
        for (size_t i = 0; i < PackEntries; i++) {
            ReplacementTexture entry;
            entry.hashes.lumo = ReplacementDatabase::hashToString(i * 977);
            // Even entries name their file, without the .dds ending that the listed files carry.
            // Odd ones leave the path empty and can be found only by hash: entry 3 has just the
            // hash of 2931.
            if (i % 2 == 0) {
                entry.path = "textures/group" + std::to_string(i % 40) + "/" + entry.hashes.lumo;
            }
            db.textures.push_back(entry);
        }
        return nlohmann::json(db).dump(4);
    }();
    return text;
}

void BM_DatabaseParse(benchmark::State& state) {
    const std::string& text = databaseText();
    for (auto _ : state) {
        // Times both steps, parsing the text into a JSON tree and converting that into a database.
        ReplacementDatabase db = nlohmann::json::parse(text).get<ReplacementDatabase>();
        benchmark::DoNotOptimize(db.textures.data());
    }
    state.counters["entries"] = double(PackEntries);
}

void BM_DatabaseHashMap(benchmark::State& state) {
    ReplacementDatabase db = nlohmann::json::parse(databaseText()).get<ReplacementDatabase>();
    for (auto _ : state) {
        db.buildHashMap();
        benchmark::DoNotOptimize(db.hashMap.size());
    }
}

void BM_DatabaseResolvePaths(benchmark::State& state) {
    ReplacementDatabase db = nlohmann::json::parse(databaseText()).get<ReplacementDatabase>();
    ListedFiles files(PackEntries);
    for (auto _ : state) {
        // Fresh containers each time keep earlier results from satisfying the check below;
        // building and freeing them is timed.
        ReplacementResolvedPathMap resolved;
        ReplacementPathSet preload;
        db.resolvePaths(files, 0, resolved, &preload);
        // All 50,000 must be there, 25,000 by path and 25,000 by hash, so a mismatch between names
        // and entries shows up as an error.
        if (resolved.size() != PackEntries) state.SkipWithError("not every entry resolved");
        benchmark::DoNotOptimize(resolved.size());
    }
}

void BM_DatabaseAutoPathTableOnly(benchmark::State& state) {
    ReplacementDatabase db = nlohmann::json::parse(databaseText()).get<ReplacementDatabase>();
    // Only auto-path entries: the table over every listed file dominates.
    std::vector<ReplacementTexture> autoOnly;
    // Keeps the 25,000 odd entries, while the file list still holds all 50,000 names.
    for (const ReplacementTexture& t : db.textures) {
        if (t.path.empty()) autoOnly.push_back(t);
    }
    db.textures = autoOnly;
    ListedFiles files(PackEntries);
    for (auto _ : state) {
        ReplacementResolvedPathMap resolved;
        db.resolvePaths(files, 0, resolved, nullptr);
        benchmark::DoNotOptimize(resolved.size());
    }
}

BENCHMARK(BM_DatabaseParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseHashMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseAutoPathTableOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseResolvePaths)->Unit(benchmark::kMillisecond);

} // namespace
