// The Application's record of what one GUI frame of the Game editor leaves for the renderer's
// threads, shared by its set-up (which hands it to the workload thread) and its inspector glue.
#pragma once

#include "lumo/game_editor.h"

namespace Lumo {

// What one GUI frame of the Game editor leaves for the renderer's threads.
struct InspectorFrameChanges {
    GameEditor::Frame frame;
};

} // namespace Lumo
