/*
 * Looks up a bundled text file by a loosely written path and returns its content as a string. The
 * path is normalised, up to three places are tried, and the first file found is decoded; each
 * outcome is logged.
 */
#include "richtext/LocalWebResourceManager.h"

#include "platform/Log.h"
#include "richtext/TextUnits.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

namespace tarno::richtext {

LocalWebResourceManager::LocalWebResourceManager(QString webLibsPath, QString resourceRoot)
    : m_webLibsPath(std::move(webLibsPath)), m_root(std::move(resourceRoot))
{
    // The paths below are built by plain joining and rely on this slash.
    if (!m_root.endsWith(u'/'))
        m_root += u'/';
}

std::optional<QString> LocalWebResourceManager::readLocalResource(const QString& relativePath) const
{
    // Slashes go first because the prefix has none in front: "/WebLibs/katex/a.js" becomes
    // "katex/a.js".
    QStringView path(relativePath);
    while (path.startsWith(u'/'))
        path = path.mid(1);
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString prefix = m_webLibsPath + u'/';
    if (path.startsWith(prefix))
        path = path.mid(prefix.size());
    const QString normalised = path.toString();

    // Without a slash lastIndexOf gives -1, so the whole path is the file name.
    const QString fileName = normalised.mid(normalised.lastIndexOf(u'/') + 1);

    // Where it is named, then by its file name in the library folder and at the top.
    const QString libs = m_root + m_webLibsPath + u'/';
    // For "katex/a.js" under ":/" these are ":/WebLibs/katex/a.js", ":/WebLibs/a.js" and ":/a.js".
    const QStringList places{libs + normalised, libs + fileName, m_root + fileName};
    QString found;
    if (!fileName.isEmpty()) {
        for (const QString& place : places) {
            if (QFileInfo(place).isFile()) {
                found = place;
                break;
            }
        }
    }
    if (found.isEmpty()) {
        logText(QStringLiteral("❌ 无法读取本地资源: ") + normalised +
                QStringLiteral(" — 未在 Bundle 中找到匹配文件"));
        return std::nullopt;
    }

    QFile file(found);
    if (file.open(QIODevice::ReadOnly)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString content = decoder(file.readAll());
        // Malformed UTF-8 or a read error rejects the whole file, so no damaged text is returned.
        if (!decoder.hasError() && file.error() == QFileDevice::NoError) {
            logText(QStringLiteral("✅ 成功读取本地资源: ") + normalised + QStringLiteral(" (大小: ") +
                    QString::number(text::characterCount(content)) + QStringLiteral(" 字符)"));
            return content;
        }
    }
    logText(QStringLiteral("❌ 本地资源存在但读取失败(编码/权限): ") + normalised + QStringLiteral(" → ") +
            found);
    return std::nullopt;
}

} // namespace tarno::richtext
