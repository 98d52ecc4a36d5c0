#pragma once

#include "platform/DesktopShortcutStatus.h"
#include "voice/VoiceInputHistoryItem.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tarno {
class LazyRowList;
}

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::voice {

class VoiceInputHistory;
class VoiceInputHistoryRow;

// What the page needs of the speech model's downloader and of the first-run
// wizard; the shell fills them in.
struct SpeechModelHooks
{
    // Whether the model file is there (the downloader may answer from its
    // short-lived cache).
    std::function<bool()> checkModelExists;
    // Calls back with the downloader's isDownloading whenever it changes,
    // while context lives.
    std::function<void(QObject* context, std::function<void(bool)> changed)> watchDownloading;
    // The first-run wizard; it calls dismiss when it is done.
    std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)> makeOnboarding;
};

// The voice input feature's screen. It records nothing itself: dictation
// runs through the global shortcut. It shows a banner while the speech model
// is missing, a usage hint and a test field to dictate into, and the
// history: its count, total time, characters and speed, a clear-all
// button, and the newest 100 records (or an empty state with the shortcut's
// key caps).
class VoiceInputView final : public QWidget
{
    Q_OBJECT

public:
    // desktopShortcut: what the desktop bound where it decides the key.
    VoiceInputView(VoiceInputHistory& history, preferences::UserPreferences& preferences,
                   const platform::DesktopShortcutStatus& desktopShortcut, SpeechModelHooks hooks,
                   QWidget* parent = nullptr);
    ~VoiceInputView() override;

    // The page's own view of the model file, refreshed by the model check.
    bool isModelDownloaded() const { return m_isModelDownloaded; }
    bool isBannerShown() const;
    bool isEmptyStateShown() const;
    QString countLineText() const;
    // Total time, characters and speed, as shown; empty without records.
    QStringList statisticsTexts() const;
    QStringList keyCapTexts() const;
    // What shows in place of the key caps where the desktop bound no key.
    QString bindingHintText() const;
    // The rows built so far (rows are built as they come into view).
    QList<VoiceInputHistoryRow*> rows() const;
    LazyRowList* list() const { return m_list; }
    QPlainTextEdit* testField() const { return m_testField; }
    QPushButton* banner() const { return m_banner; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    QMessageBox* clearConfirmation() const;
    QWidget* modelSheet() const { return m_sheet; }

    void runModelCheck();
    void showClearConfirmation();
    void showModelDownload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshHistory();
    void refreshKeyCaps();
    void refreshBanner();
    void refreshRows();

    VoiceInputHistory& m_history;
    preferences::UserPreferences& m_preferences;
    const platform::DesktopShortcutStatus& m_desktopShortcut;
    SpeechModelHooks m_hooks;
    bool m_isModelDownloaded = false;
    bool m_wasDownloading = false;

    QPushButton* m_banner = nullptr;
    QPlainTextEdit* m_testField = nullptr;
    QLabel* m_countLine = nullptr;
    QWidget* m_statistics = nullptr;
    QLabel* m_totalTime = nullptr;
    QLabel* m_totalCharacters = nullptr;
    QLabel* m_averageSpeed = nullptr;
    QPushButton* m_clearAll = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_keyRow = nullptr;
    QLabel* m_bindingHint = nullptr;
    LazyRowList* m_list = nullptr;
    // The records listed, newest first.
    QList<VoiceInputHistoryItem> m_listed;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QWidget> m_sheet;
};

} // namespace tarno::voice
