#pragma once

namespace tarno {

// Keeps the mouse wheel from changing settings by accident: over a combo
// box, slider or spin box inside a scrolling page, the wheel scrolls the
// page unless that control has the keyboard focus (a click or Tab gives it,
// the wheel no longer does). One filter on the application serves every
// window; installing it again does nothing. Screens that make such controls
// install it before showing them.
void installWheelGuard();

} // namespace tarno
