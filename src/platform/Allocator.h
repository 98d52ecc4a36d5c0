#pragma once

namespace tarno::platform {

// Sets up the C allocator for how the program uses memory; called first
// thing in main (and by the tools that measure the program's screens).
void tuneAllocator();

} // namespace tarno::platform
