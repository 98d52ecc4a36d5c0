#pragma once

#include <QString>

#include <optional>

namespace tarno::richtext {

// Reads the web libraries that ship among the program's resources (the
// folder "WebLibs"), so pages can carry them inline.
class LocalWebResourceManager final
{
public:
    // resourceRoot is where the resources start: ":/" in the program, any
    // folder in tests.
    explicit LocalWebResourceManager(QString webLibsPath = QStringLiteral("WebLibs"),
                                     QString resourceRoot = QStringLiteral(":/"));

    const QString& webLibsPath() const { return m_webLibsPath; }

    // The whole text of a copy below the web-library folder, or nothing.
    std::optional<QString> readLocalResource(const QString& relativePath) const;

private:
    QString m_webLibsPath;
    QString m_root;
};

} // namespace tarno::richtext
