#pragma once

#include "speech/OrtApi.h"

#include <QString>

namespace tarno::speech {

// Finds ONNX Runtime at run time, so the program starts (and says why
// recognition cannot work) when the library is missing.
class OnnxRuntimeLibrary final
{
public:
    // The copy installed with the program ("<prefix>/lib/tarno"), else the
    // one the build found (the pinned package under .deps).
    static QString defaultPath();
    // OrtGetApiBase of the library at path, else of "libonnxruntime.so.1" on
    // the loader's search path. Loaded once for the process and never
    // unloaded; later calls get the first library whatever their path. Null,
    // with the loader's reason in error, when neither loads.
    static const ort::ApiBase* apiBase(const QString& path, QString* error = nullptr);
};

} // namespace tarno::speech
