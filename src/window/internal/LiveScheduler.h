// SPDX-License-Identifier: MIT
// The turns of every live output in the process, served from one queue, in
// turn, so that many windows flooding at once hold the user-interface thread
// no longer than one does: each pass of the event loop over its timers runs
// the turns that wait for about one slice (kLiveSlice) all together, the
// window that waited longest first, and then gives input, other timers and
// painting theirs. A window asks again at the end of its turn and goes to the
// back, so that under a flood of many each shows in its turn and none waits
// more than one turn of each of the others.
//
// User-interface thread only.
#pragma once

namespace IoPane {

class LiveOutput;

class LiveScheduler {
public:
    // Between Join and Leave, `live` may Ask. Leave forgets a turn it asked for.
    static void Join(LiveOutput& live);
    static void Leave(LiveOutput& live);
    // A turn of `live` at the next pass; asking again before it came changes nothing.
    static void Ask(LiveOutput& live);
};

}  // namespace IoPane
