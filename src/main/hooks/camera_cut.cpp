/*
 * Watches the camera of each view and marks sudden jumps in the view's display list. Each call
 * reads the current camera, compares two earlier readings kept for that view, and toggles the
 * view's sign when they differ too much. It then writes a matrix with that sign to a slot of its
 * own and puts a command pointing at it before the end command. The history lives in one unlocked
 * static table, so calls must not overlap.
 */
#include "hooks/camera_cut.h"

#include "hooks/extended_gbi.h"
#include "hooks/hook_support.h"
#include "quarn/rdram.h"
#include "quarniled/camera_record.h"
#include "quarniled/view_record.h"

#include <cmath>
#include <optional>
#include <vector>

namespace t2 {

namespace {

constexpr std::uint32_t current_camera_address = 0x800CF2E0u;
// The camera's placement: a transform record's position (+0x04) and rotation rows (+0x10).
constexpr std::uint32_t position = quarniled::CameraRecord::placement + 0x04,
                        rotation = quarniled::CameraRecord::placement + 0x10;
// Holds 64 matrices of 64 bytes, 0x1000 in all, ending exactly at 0x81000000; a larger max_views
// would run past that.
constexpr std::uint32_t matrix_base = 0x80FFF000u; // just below the mods' area
constexpr std::size_t max_views = 64;

struct Transform {
    std::array<float, 9> rotation;
    std::array<float, 3> position;
};

struct View {
    std::uint32_t key = 0;
    std::uint32_t matrix = 0;
    std::optional<Transform> current, previous;
    // Movement found by the last comparison; negative while there is none or it could not be
    // measured.
    float last_distance = -1.0f;
    bool flip = false;
};

std::vector<View>& views() {
    static std::vector<View> table;
    return table;
}

Transform read_camera(const std::uint8_t* rdram, std::uint32_t camera) {
    Transform t;
    for (std::uint32_t i = 0; i < 9; ++i) t.rotation[i] = quarn::load_f32(rdram, camera + rotation + 4 * i);
    for (std::uint32_t i = 0; i < 3; ++i) t.position[i] = quarn::load_f32(rdram, camera + position + 4 * i);
    return t;
}

// Returns the unnormalised dot product and gives both lengths, so that the caller can divide any
// scale out of the cosine.
float dot_axes(const std::array<float, 9>& a, const std::array<float, 9>& b, int axis, float& la, float& lb) {
    // Axis vectors of a camera's orientation: the rows of its inverse rotation.
    float d = 0;
    la = lb = 0;
    for (int i = 0; i < 3; ++i) {
        d += a[3 * axis + i] * b[3 * axis + i];
        la += a[3 * axis + i] * a[3 * axis + i];
        lb += b[3 * axis + i] * b[3 * axis + i];
    }
    la = std::sqrt(la);
    lb = std::sqrt(lb);
    return d;
}

// Whether the camera cut between `before` and `after`; the movement measured goes to `distance`
// (-1 when it cannot be measured).
bool detect_cut(const Transform& before, const Transform& after, float last_distance, float& distance) {
    std::array<float, 9> inverse_before, inverse_after;
    std::array<float, 3> position_before, position_after;
    distance = -1.0f;
    if (!patch_invert_transform(before.rotation, before.position, inverse_before, position_before) ||
        !patch_invert_transform(after.rotation, after.position, inverse_after, position_after)) {
        return false;
    }
    const float mx = position_after[0] - position_before[0];
    const float my = position_after[1] - position_before[1];
    const float mz = position_after[2] - position_before[2];
    const float m = std::sqrt(mx * mx + my * my + mz * mz);
    float cosines = 0;
    for (int axis = 0; axis < 3; ++axis) {
        float la, lb;
        const float d = dot_axes(inverse_after, inverse_before, axis, la, lb);
        cosines += d / (la * lb);
    }
    // The three cosines sum to 1 + 2·cos(angle) for a pure rotation, so this recovers the cosine
    // of the turn. A 60 degree turn sums to 2 and gives 0.5.
    const float v = (cosines - 1.0f) * 0.5f;
    if (!std::isfinite(m) || !std::isfinite(v)) return false;
    distance = m;
    const float h = last_distance;
    // A turn beyond 45 degrees is a cut. So is a move over 8 units that is also over four times
    // the last one: after a move of 3, 10 passes as motion and 13 is a cut. A camera that stood
    // still needs only 4 units or 20 degrees. With no last distance (-1) the fourfold test holds
    // by itself, leaving the 8 units.
    return v < 0.7071f || (m > 8.0f && m > 4.0f * h) || (h >= 0.0f && h < 0.05f && (m > 4.0f || v < 0.9397f));
}

} // namespace

// Divides the cofactors by the determinant. A near-zero or non-finite determinant returns before
// either output is written. With no rotation and a translation of (0, 0, -5) the world position is
// (0, 0, 5).
bool patch_invert_transform(const std::array<float, 9>& r, const std::array<float, 3>& t, std::array<float, 9>& inv,
                            std::array<float, 3>& world) {
    const float det =
        r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) + r[2] * (r[3] * r[7] - r[4] * r[6]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-6f) return false;
    inv = {(r[4] * r[8] - r[5] * r[7]) / det, (r[2] * r[7] - r[1] * r[8]) / det, (r[1] * r[5] - r[2] * r[4]) / det,
           (r[5] * r[6] - r[3] * r[8]) / det, (r[0] * r[8] - r[2] * r[6]) / det, (r[2] * r[3] - r[0] * r[5]) / det,
           (r[3] * r[7] - r[4] * r[6]) / det, (r[1] * r[6] - r[0] * r[7]) / det, (r[0] * r[4] - r[1] * r[3]) / det};
    // The translation as a row vector through the inverse: p·M + t = 0 gives p = -(t·M⁻¹).
    for (int j = 0; j < 3; ++j) world[j] = -(t[0] * inv[j] + t[1] * inv[3 + j] + t[2] * inv[6 + j]);
    return true;
}

// Needs 24 bytes from end_command: 16 for the two inserted commands and 8 for the end command
// moved behind them. On every early return the list is left as it was.
std::uint32_t patch_update_matrix_cache(std::uint8_t* rdram, std::uint32_t view_address, std::uint32_t end_command) {
    if (end_command + 24 > view_address + quarniled::ViewRecord::display_list_end)
        return end_command; // no room before the view's end

    std::vector<View>& table = views();
    View* view = nullptr;
    for (View& v : table) {
        if (v.key == view_address) view = &v;
    }
    if (view == nullptr) {
        if (table.size() >= max_views) return end_command;
        // The matrix address follows from the table size before the insertion: the first view gets
        // 0x80FFF000, the second 0x80FFF040. Entries are never removed singly, so no two views
        // share a slot.
        table.push_back(View{view_address, matrix_base + static_cast<std::uint32_t>(64 * table.size())});
        view = &table.back();
    }

    const std::uint32_t camera = quarn::load_u32(rdram, current_camera_address);
    if (!in_console_memory(camera)) return end_command;
    const Transform now = read_camera(rdram, camera);
    // Takes the reading of the previous call, so the comparison runs one call behind the camera: a
    // jump first read in call 5 flips the sign in call 6. A new view compares its first reading
    // with itself.
    const Transform compared = view->current.value_or(now);
    view->current = now;
    if (view->previous) {
        float distance;
        if (detect_cut(*view->previous, compared, view->last_distance, distance)) view->flip = !view->flip;
        view->last_distance = distance;
    }
    view->previous = compared;

    // Negates x and y together and holds the sign until the next cut, so the matrix changes only
    // in the call that detects one.
    const float s = view->flip ? -1.0f : 1.0f;
    const float matrix[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (std::uint32_t i = 0; i < 16; ++i) quarn::store_f32(rdram, view->matrix + 4 * i, matrix[i]);

    gbi::Writer(rdram, end_command).enable().words(gbi::view_matrix_word0, view->matrix);
    // The marker has overwritten the old end command, so the list must be ended again behind it.
    quarn::store_u32(rdram, end_command + 16, gbi::end_list_word0);
    return end_command + 16;
}

void reset_camera_cut_marker() { views().clear(); }

} // namespace t2
