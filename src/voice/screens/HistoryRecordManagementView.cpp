#include "voice/screens/HistoryRecordManagementView.h"

#include "preferences/L10n.h"
#include "voice/HistoryExport.h"
#include "voice/VoiceInputHistory.h"
#include "voice/screens/VoiceStyle.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::voice {

HistoryRecordManagementView::HistoryRecordManagementView(VoiceInputHistory& history,
                                                         SaveLocationChooser chooser, QWidget* parent)
    : QWidget(parent), m_history(history), m_chooser(chooser ? std::move(chooser) : fileDialogChooser()),
      m_alert(this, QStringLiteral("导出结果"), QStringLiteral("exportAlert"))
{
    setObjectName(QStringLiteral("historyRecordManagementView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(16);

    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    block->addWidget(plainLabel(preferences::localized(u"历史记录总数"), subheadlineFont(font()),
                                secondaryColor(palette()), this));
    m_count = plainLabel(QString(), voiceFont(font(), 20, QFont::DemiBold),
                         palette().color(QPalette::WindowText), this);
    m_count->setObjectName(QStringLiteral("historyCount"));
    block->addWidget(m_count);
    column->addLayout(block);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_export =
        new QPushButton(voiceSymbolIcon(QStringLiteral("square.and.arrow.up"), accentColor(palette()), 12),
                        preferences::localized(u"导出历史记录"), this);
    m_export->setObjectName(QStringLiteral("exportHistoryButton"));
    m_export->setFont(voiceFont(font(), 11));
    m_export->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(m_export);

    connect(m_export, &QPushButton::clicked, this, &HistoryRecordManagementView::exportHistory);
    connect(&m_history, &VoiceInputHistory::itemsChanged, this, &HistoryRecordManagementView::refresh);
    refresh();
}

HistoryRecordManagementView::SaveLocationChooser HistoryRecordManagementView::fileDialogChooser()
{
    return [](QWidget* parent, const QString& suggestedName, std::function<void(const QString&)> chosen) {
        auto* dialog = new QFileDialog(parent, preferences::localized(u"导出历史记录"),
                                       QDir::home().filePath(suggestedName), QStringLiteral("JSON (*.json)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("json"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Window-modal and without a nested event loop: the answer comes back
        // through the signals.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen, answered](const QString& path) {
            *answered = true;
            chosen(path);
        });
        QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen, answered](int) {
            if (!*answered)
                chosen(QString());
        });
        dialog->open();
    };
}

void HistoryRecordManagementView::refresh()
{
    m_count->setText(preferences::localizedFormat(u"%lld 条", {m_history.items().size()}));
}

void HistoryRecordManagementView::showAlert(const QString& message)
{
    m_alert.show(message);
    Q_EMIT alertShown(message);
}

void HistoryRecordManagementView::exportHistory()
{
    // Every record, taken at the click.
    const QByteArray bytes = HistoryExport::encode(m_history.items());
    if (bytes.isEmpty()) {
        showAlert(QStringLiteral("导出失败：无法编码数据"));
        return;
    }
    QPointer<HistoryRecordManagementView> self(this);
    m_chooser(this, HistoryExport::suggestedFileName(QDateTime::currentDateTime()),
              [self, bytes](const QString& path) {
                  if (!self || path.isEmpty())
                      return;
                  const Result<void> written = HistoryExport::write(path, bytes);
                  self->showAlert(written ? HistoryExport::successMessage(path)
                                          : HistoryExport::failureMessage(written.error().message));
              });
}

} // namespace tarno::voice
