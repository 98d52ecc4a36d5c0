#pragma once

namespace tarno::app {

// Hands the shared screens and services what they show of other parts of
// the program: the AI tab's dictionary, word and model pages, the AI
// client's context, the settings screens' system checks. Once, at start.
void wireSharedHooks();

} // namespace tarno::app
