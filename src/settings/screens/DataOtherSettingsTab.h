/*
 * Declares a page whose widgets are built in the constructor and owned by their Qt parents; the
 * accessors hand out plain pointers that live no longer than the page.
 */
#pragma once

#include "settings/screens/AboutView.h"
#include "settings/screens/SettingsHooks.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace tarno::settings {



// The "数据与其他" tab: the voice-input history, About and the support page.
class DataOtherSettingsTab final : public QWidget
{
    Q_OBJECT

public:
    explicit DataOtherSettingsTab(SettingsHooks hooks, QWidget* parent = nullptr);

    bool showAbout() const { return m_about != nullptr; }
    AboutView* aboutView() const { return m_about; }
    QPushButton* aboutButton() const { return m_aboutButton; }
    QPushButton* supportLink() const { return m_support; }
    void openAbout();

private:
    SettingsHooks m_hooks;
    QPushButton* m_aboutButton = nullptr;
    QPushButton* m_support = nullptr;
    // Clears itself when the dialog is deleted, so showAbout() turns false without a slot for
    // closing.
    QPointer<AboutView> m_about;
};

} // namespace tarno::settings
