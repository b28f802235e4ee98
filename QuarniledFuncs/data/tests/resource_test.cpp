/*
 * Supplies the cartridge, the heaps and the planted game data that the cache tests run on.
 * Cartridge keeps a big-endian image in rom_, which build() and the put functions fill and which
 * the DMA double copies into RDRAM when the game code asks. Heaps answers the game's allocation
 * calls by moving a pointer upwards and records the sizes and frees for the tests to check.
 * CacheTest plants the default classes in its constructor; a test may change them before set_up().
 */
#include "resource_test.h"

#include "harness/archive_codecs.h"

#include <algorithm>

namespace resource_test {

namespace {

std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }
void v0(CpuContext* c, std::uint32_t v) { quarn::set_gpr_u32(c, reg::v0, v); }

constexpr std::uint32_t rom_size = 0x1A50000u;

} // namespace

std::vector<std::uint8_t> header_only(std::uint16_t tag) {
    std::vector<std::uint8_t> h(36, 0);
    h[0] = static_cast<std::uint8_t>(tag >> 8);
    h[1] = static_cast<std::uint8_t>(tag);
    return h;
}

// The DMA double takes a start, an exclusive end and a destination. Its lambda reads rom_ through
// this, which works although rom_ is constructed after dma, because it runs only when the game
// code calls it.
Cartridge::Cartridge(std::uint8_t* rdram)
    : dma(0x800026D8u,
          [this](std::uint8_t* r, CpuContext* c) {
              const std::uint32_t start = a(c, 0), end = a(c, 1), dest = a(c, 2);
              ASSERT_LE(start, end);
              ASSERT_LE(end, rom_.size());
              quarn::copy_to_rdram(r, dest, rom_.data() + start, end - start);
          }),
      decoder(0x80003500u,
              [](std::uint8_t* r, CpuContext* c) {
                  const std::uint32_t src = a(c, 0), dest = a(c, 1);
                  // The call passes two addresses and no length, so the length comes from this
                  // word plus 16, and the block may run past the end of the stream.
                  std::vector<std::uint8_t> block(quarn::load_u32(r, 0x800E538Cu) + 16);
                  quarn::copy_from_rdram(block.data(), r, src, block.size());
                  const std::vector<std::uint8_t> out = harness::yay0_decode(block);
                  quarn::copy_to_rdram(r, dest, out.data(), out.size());
              }),
      rdram_(rdram), rom_(rom_size, 0) {}

void Cartridge::put(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), rom_.begin() + address);
}
void Cartridge::put_u16(std::uint32_t address, std::uint16_t v) {
    rom_[address] = static_cast<std::uint8_t>(v >> 8);
    rom_[address + 1] = static_cast<std::uint8_t>(v);
}
void Cartridge::put_u32(std::uint32_t address, std::uint32_t v) {
    put_u16(address, static_cast<std::uint16_t>(v >> 16));
    put_u16(address + 2, static_cast<std::uint16_t>(v));
}

// Writes over the image without clearing it, so bytes beyond the new tables keep earlier values.
// Resources start after a 16-byte header and n + 1 offset words: with two 36-byte raw resources
// they lie at 28 and 64, and the end offset is 100.
void Cartridge::build(const std::vector<CartResource>& resources) {
    const std::uint32_t n = static_cast<std::uint32_t>(resources.size());
    std::uint32_t largest = 0, largest_packed = 0;
    std::uint32_t at = 0x10 + 4 * (n + 1);
    offsets_.clear();
    for (std::uint32_t id = 0; id < n; ++id) {
        const CartResource& res = resources[id];
        const std::vector<std::uint8_t> stored = res.packed ? harness::yay0_encode(res.data) : res.data;
        at = (at + 3) & ~3u;
        offsets_.push_back(at);
        // The top bit marks a packed resource; offsets_ keeps the offset without it, so that
        // resource_start() gives a plain address.
        put_u32(index_base + 0x10 + 4 * id, at | (res.packed ? 0x80000000u : 0));
        put(index_base + at, stored);
        at += static_cast<std::uint32_t>(stored.size());
        largest = std::max(largest, static_cast<std::uint32_t>(res.data.size()));
        if (res.packed) largest_packed = std::max(largest_packed, static_cast<std::uint32_t>(stored.size()));
        put_u16(cart_entries + 4 * id, 0x1234); // the slot halfword as stored: not a valid slot
        put_u16(cart_entries + 4 * id + 2,
                res.stored_size != 0 ? res.stored_size : static_cast<std::uint16_t>(res.data.size()));
        put_u16(cart_chains + 12 * id + 2, res.chain.threshold);
        put_u16(cart_chains + 12 * id + 6, res.chain.next);
    }
    offsets_.push_back(at);
    put_u32(index_base + 0x10 + 4 * n, at);
    put_u32(index_base, n);
    // These two maxima give the set-up the room for its unpacked and packed staging buffers.
    put_u32(index_base + 4, largest);
    put_u32(index_base + 8, largest_packed);
}

std::size_t Cartridge::reads_at(std::uint32_t start) const {
    return static_cast<std::size_t>(
        std::count_if(dma.calls().begin(), dma.calls().end(),
                      [start](const harness::RecordedCall& c) { return u32(c.a0) == start; }));
}

Heaps::Heaps(std::uint8_t* rdram)
    : boot_allocate_(0x80002414u,
                     [this](std::uint8_t*, CpuContext* c) {
                         // An alignment of 0 is raised to 1, which keeps the division below valid.
                         const std::uint32_t align = std::max<std::uint32_t>(a(c, 1), 1);
                         boot_next_ = (boot_next_ + align - 1) / align * align;
                         v0(c, boot_next_);
                         boot_next_ += a(c, 0);
                     }),
      boot_free_(0x80002578u,
                 [this](std::uint8_t*, CpuContext* c) {
                     boot_frees.push_back(a(c, 0));
                     // Moving back to the freed address releases that block and everything
                     // allocated after it, so blocks have to be freed in reverse order.
                     boot_next_ = a(c, 0);
                 }),
      component_allocate_(0x8008AD94u, [this](std::uint8_t* r, CpuContext* c) {
          const std::uint32_t size = a(c, 0);
          component_sizes.push_back(size);
          // A request for 0 bytes returns null and is logged in component_sizes but not in
          // component_blocks, so the two lists can differ in length.
          if (size == 0) return v0(c, 0);
          component_next_ = (component_next_ + 15) & ~15u;
          quarn::fill_rdram(r, component_next_, 0, size);
          component_blocks.push_back(component_next_);
          v0(c, component_next_);
          component_next_ += size;
      }) {
    (void)rdram;
}

CacheTest::CacheTest() {
    quarn::store_u32(rdram, 0x800C6FCCu, index_base);
    quarn::store_u16(rdram, 0x800C6FB0u, 3);
    quarn::store_f32(rdram, 0x800C7200u, 0.001f);
    memory_mb(4);
    classes({3, 2, 2, 1, 1}, {1, 2, 4, 8, 12});
}

void CacheTest::classes(std::initializer_list<std::uint16_t> counts, std::initializer_list<std::uint16_t> kb) {
    std::uint32_t i = 0;
    for (std::uint16_t c : counts) quarn::store_u16(rdram, 0x800C6FB4u + 2 * i++, c);
    i = 0;
    for (std::uint16_t k : kb) quarn::store_u16(rdram, 0x800C6FC0u + 2 * i++, k);
}

// The class must have at least one slot, since an empty one has 0xFFFF as its head. The limit of
// 1000 ends the walk if broken links never lead back to the head.
std::vector<std::uint32_t> CacheTest::ring(std::uint32_t c) const {
    std::vector<std::uint32_t> out;
    const std::uint32_t head = half(ring_heads + 2 * c);
    std::uint32_t s = head;
    do {
        out.push_back(s);
        s = half(slot(s) + 10);
    } while (s != head && out.size() < 1000);
    return out;
}

} // namespace resource_test
