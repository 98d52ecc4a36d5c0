#include "preferences/BundleInfo.h"

#include "preferences/L10n.h"

#include <optional>

#ifndef TARNO_BUILD_NUMBER
#error "TARNO_BUILD_NUMBER comes from the build (src/preferences/CMakeLists.txt)"
#endif

namespace tarno::preferences {
namespace {

std::optional<QString> textOf(const QVariantMap& info, const QString& key)
{
    const auto it = info.constFind(key);
    if (it == info.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

} // namespace

QVariantMap mainBundleInfo()
{
    return {
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(TARNO_VERSION)},
        {QStringLiteral("CFBundleVersion"), QStringLiteral(TARNO_BUILD_NUMBER)},
        {QStringLiteral("CFBundleName"), QStringLiteral("tarno")},
    };
}

QString appVersionString(const QVariantMap& info)
{
    return textOf(info, QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("未知版本"));
}

QString appBuildNumber(const QVariantMap& info)
{
    return textOf(info, QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("未知构建"));
}

QString appDisplayName(const QVariantMap& info, const L10n* l10n)
{
    if (auto name = textOf(info, QStringLiteral("CFBundleDisplayName")))
        return *name;
    if (auto name = textOf(info, QStringLiteral("CFBundleName")))
        return *name;
    return (l10n ? *l10n : L10n::current()).text(u"app.name");
}

} // namespace tarno::preferences
