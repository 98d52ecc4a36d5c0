#include "platform/Allocator.h"

#include <malloc.h>

namespace tarno::platform {

void tuneAllocator()
{
    // One malloc arena for every thread. Each video decoder brings a thread
    // per core; with an arena per thread, the frame buffers they free stay
    // resident in those arenas, and a batch of videos held about 60 MB more
    // than one video's run for nothing (bench/videoprocessing).
    mallopt(M_ARENA_MAX, 1);
    // Blocks of several MiB (a tall mail body's layers) come from their own
    // mappings, which go back to the system as soon as they are freed; left
    // to itself the allocator raises that threshold after the first such free
    // and keeps them.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    // Fixing that threshold also fixes the trim threshold at 128 KiB, so the
    // heap's top went back to the system after every free: the speech front
    // end's matrices (6 MB a minute of audio) then came back as fresh pages
    // on each call, and faulting them in took several times its arithmetic.
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
}

} // namespace tarno::platform
