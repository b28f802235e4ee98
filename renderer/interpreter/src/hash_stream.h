// The XXH3 streaming state the interpreter hashes with (microcode prefixes, tile loads): one per
// thread, created once and reset for every hash, so hashing is free of heap traffic.
#pragma once

#include <xxhash.h>

namespace Lumo {

inline XXH3_state_t* streamingHashState() {
    thread_local struct Owner {
        XXH3_state_t* state = XXH3_createState();
        ~Owner() { XXH3_freeState(state); }
    } owner;
    return owner.state;
}

} // namespace Lumo
