#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarno {
class BusyIndicator;
}

namespace tarno::mail {

class EmailAccountViewModel;

// The sheet over the account list where an account is added or edited: the
// account, its servers and the connection test. Its fields are bound to the
// view model, which holds the whole form; it keeps no state but whether a
// save is running.
class EmailAccountEditSheet final : public QDialog
{
    Q_OBJECT

public:
    // `dismissAll` closes account management after a successful save;
    // `dismissed` runs when the sheet is closed other than by its buttons.
    EmailAccountEditSheet(EmailAccountViewModel& viewModel, std::function<void()> dismissAll,
                          std::function<void()> dismissed, QWidget* parent = nullptr);

    bool isEditing() const;
    // The alert "错误" while it shows.
    QMessageBox* errorAlert() const;

    void cancel();
    void confirm();
    void testConnection();
    // Closes the sheet without running `dismissed` (the presentation ended).
    void closeFromPresentation();

    void reject() override;
    // Its height at most, within 640: the outermost window it is shown over
    // (or the screen's free height), so that a 600-high window holds it.
    static int heightWithin(const QWidget* over);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildAccountSection();
    QWidget* buildServerSection();
    QWidget* buildServerFields(bool imap);
    QWidget* buildSummaryRow(bool imap);
    QWidget* buildTestSection();
    void bindLine(QLineEdit* field, QString (EmailAccountViewModel::*get)() const,
                  void (EmailAccountViewModel::*set)(const QString&),
                  void (EmailAccountViewModel::*changed)());
    void updateMode();
    void updateServiceFooter();
    void updateServerSection();
    void updateSummary();
    void updateTestSection();
    void updateButtons();
    void updateAlert();

    EmailAccountViewModel& m_viewModel;
    std::function<void()> m_dismissAll;
    std::function<void()> m_dismissed;
    bool m_saving = false;
    bool m_closing = false;

    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
    QComboBox* m_service = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_displayName = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_passwordTitle = nullptr;
    QWidget* m_hintLine = nullptr;
    QLabel* m_hintText = nullptr;
    QPushButton* m_gmailLink = nullptr;

    QToolButton* m_disclosure = nullptr;
    QWidget* m_serverFields = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_serverFooter = nullptr;
    QLabel* m_imapHostSummary = nullptr;
    QLabel* m_imapPortSummary = nullptr;
    QLabel* m_imapEncryptionSummary = nullptr;
    QLabel* m_smtpHostSummary = nullptr;
    QLabel* m_smtpPortSummary = nullptr;
    QLabel* m_smtpEncryptionSummary = nullptr;
    QComboBox* m_imapEncryption = nullptr;
    QComboBox* m_smtpEncryption = nullptr;

    QPushButton* m_testButton = nullptr;
    QPushButton* m_cancelTestButton = nullptr;
    BusyIndicator* m_testBusy = nullptr;
    QWidget* m_resultBlock = nullptr;
    QVBoxLayout* m_resultLayout = nullptr;
    QLabel* m_testFooter = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace tarno::mail
