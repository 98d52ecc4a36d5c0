#pragma once

namespace tarno::richtext {

// What the web views need before the QApplication exists; call it first
// thing in main().
void prepareWebEngine();

} // namespace tarno::richtext
