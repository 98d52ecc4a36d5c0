#pragma once

#include "voice/screens/ResultAlert.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace tarno::voice {

class VoiceInputHistory;

// How many history records there are, and their export as a JSON file
// chosen through a save dialog.
class HistoryRecordManagementView final : public QWidget
{
    Q_OBJECT

public:
    // Asks where to save, proposing a file name; chosen gets the path, or an
    // empty text when the user cancelled.
    using SaveLocationChooser = std::function<void(QWidget* parent, const QString& suggestedName,
                                                   std::function<void(const QString&)> chosen)>;

    // chooser empty: a save dialog that allows JSON files only.
    HistoryRecordManagementView(VoiceInputHistory& history, SaveLocationChooser chooser = {},
                                QWidget* parent = nullptr);

    static SaveLocationChooser fileDialogChooser();

    void exportHistory();

    QString exportMessage() const { return m_alert.message(); }
    bool isAlertShown() const { return m_alert.isShown(); }
    QLabel* countLabel() const { return m_count; }
    QPushButton* exportButton() const { return m_export; }

Q_SIGNALS:
    void alertShown(const QString& message);

private:
    void refresh();
    void showAlert(const QString& message);

    VoiceInputHistory& m_history;
    SaveLocationChooser m_chooser;
    QLabel* m_count = nullptr;
    QPushButton* m_export = nullptr;
    ResultAlert m_alert;
};

} // namespace tarno::voice
