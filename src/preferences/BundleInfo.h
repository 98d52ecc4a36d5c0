#pragma once

#include <QString>
#include <QVariantMap>

namespace tarno::preferences {

class L10n;

// The application's information table: "CFBundleShortVersionString" (the
// project version), "CFBundleVersion" (the build number) and "CFBundleName".
QVariantMap mainBundleInfo();

// The version, or "未知版本" when info has no text for it.
QString appVersionString(const QVariantMap& info = mainBundleInfo());
// The build number, or "未知构建".
QString appBuildNumber(const QVariantMap& info = mainBundleInfo());
// "CFBundleDisplayName", else "CFBundleName", else the text of "app.name"
// in l10n (the current tables when none is given).
QString appDisplayName(const QVariantMap& info = mainBundleInfo(), const L10n* l10n = nullptr);

} // namespace tarno::preferences
