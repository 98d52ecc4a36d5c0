/*
 * Loads ONNX Runtime with dlopen and hands out the result of its OrtGetApiBase. apiBase() tries
 * the given path and then the plain library name, holding one mutex that guards loadedBase and
 * loadError. A success is kept for later calls; after a failure the next call tries again.
 */
#include "speech/OnnxRuntimeLibrary.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <dlfcn.h>

#ifndef TARNO_ONNXRUNTIME_LIBRARY
#error "TARNO_ONNXRUNTIME_LIBRARY comes from the build (src/speech/CMakeLists.txt)"
#endif

namespace tarno::speech {
namespace {

QMutex libraryMutex;
const ort::ApiBase* loadedBase = nullptr;
QString loadError;

const ort::ApiBase* load(const QByteArray& file, QString& error)
{
    // RTLD_NOW resolves the library's functions here, so a missing dependency fails with a reason
    // now and not in the middle of a recognition.
    void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    using GetApiBase = const ort::ApiBase* (*)();
    auto getApiBase = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
    if (!getApiBase) {
        // dlerror() is read before dlclose(), which could replace the message.
        error = QString::fromLocal8Bit(dlerror());
        dlclose(handle);
        return nullptr;
    }
    return getApiBase();
}

} // namespace

QString OnnxRuntimeLibrary::defaultPath()
{
    // An installed program loads the copy installed with it, so it keeps
    // working once the build folder is gone.
    if (const QString installed = platform::AppPaths::installedLibraryDir(); !installed.isEmpty()) {
        const QString path = installed + QStringLiteral("/libonnxruntime.so.1");
        if (QFileInfo::exists(path))
            return path;
    }
    return QStringLiteral(TARNO_ONNXRUNTIME_LIBRARY);
}

const ort::ApiBase* OnnxRuntimeLibrary::apiBase(const QString& path, QString* error)
{
    QMutexLocker lock(&libraryMutex);
    if (!loadedBase) {
        QString reason;
        if (!path.isEmpty())
            loadedBase = load(QFile::encodeName(path), reason);
        if (!loadedBase) {
            QString fallbackReason;
            loadedBase = load(QByteArrayLiteral("libonnxruntime.so.1"), fallbackReason);
            // The reason for the given path wins over the fallback's; with an empty path only the
            // fallback has one.
            if (!loadedBase)
                loadError = reason.isEmpty() ? fallbackReason : reason;
        }
    }
    if (!loadedBase && error)
        *error = loadError;
    return loadedBase;
}

} // namespace tarno::speech
