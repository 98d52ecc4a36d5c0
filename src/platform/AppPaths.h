#pragma once

#include <QString>

namespace tarno::platform {

// Where things live on Linux. "Application Support" is the XDG data folder,
// so "tarno/Models/..." lands in ~/.local/share/tarno/Models/....
class AppPaths final
{
public:
    static QString applicationSupport(); // ~/.local/share
    static QString configDir();          // ~/.config/tarno
    static QString cacheDir();           // ~/.cache/tarno
    // The installed program's own files, beside "<prefix>/bin/tarno":
    // "<prefix>/share/tarno" and "<prefix>/lib/tarno". Empty while no
    // application object exists.
    static QString installedDataDir();
    static QString installedLibraryDir();
    // A private folder (mode 0700) for our temporary files; created on demand.
    static QString privateTempDir();
    // Creates a folder and its parents with mode 0700 for the new ones.
    static bool ensurePrivateDir(const QString& path);
};

} // namespace tarno::platform
