#pragma once

#include <QDialog>
#include <QVariantMap>

class QPushButton;
class QLabel;

namespace tarno::settings {

// The About sheet: name, version and build, the developer and the maker's
// website. Return closes it.
class AboutView final : public QDialog
{
    Q_OBJECT

public:
    explicit AboutView(const QVariantMap& bundleInfo, QWidget* parent = nullptr);

    QLabel* versionLine() const { return m_version; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* websiteLink() const { return m_website; }

private:
    QLabel* m_version = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_website = nullptr;
};

} // namespace tarno::settings
