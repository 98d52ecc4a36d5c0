/*
 * Shows whether the speech model is usable and opens the setup wizard in a sheet when it is not. A
 * look at the folder is asked for through refreshModelStatus() when the view is shown, when a
 * download ends and when the setting turns true elsewhere; the watch answers later with its looked
 * signal. That answer goes through setModelDownloaded(), which updates the widgets and then the
 * stored setting. m_settingSeen keeps the view's own writes to the setting from starting another
 * look, and m_showOnboarding keeps a second sheet from opening.
 */
#include "speech/screens/ModelFileInfoView.h"

#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "speech/ModelDownloader.h"
#include "speech/ModelFolderWatch.h"
#include "speech/screens/ModelFolderRow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::speech {
namespace {

// One factory for all views, held in a function static so that it exists whenever
// setOnboardingFactory() is first called. It is empty until then.
ModelFileInfoView::OnboardingFactory& onboardingFactory()
{
    static ModelFileInfoView::OnboardingFactory factory;
    return factory;
}

QIcon icon(const QString& name)
{
    return QIcon(QStringLiteral(":/tarno/speech/icons/") + name + QStringLiteral(".svg"));
}

QFont captionFont(const QFont& base)
{
    QFont font = base;
    // A base of 10 points gives 8.5.
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

void makeSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

} // namespace

ModelFileInfoView::ModelFileInfoView(QWidget* parent)
    : ModelFileInfoView(ModelDownloader::shared(), preferences::UserPreferences::shared(),
                        RecognizerConfig::standard(), parent)
{
}

// Both references are kept, and the watch's folder function refers to the downloader as well, so
// downloader and preferences must outlive the view. m_settingSeen copies m_isModelDownloaded,
// which works because that member is declared earlier in the class.
ModelFileInfoView::ModelFileInfoView(ModelDownloader& downloader, preferences::UserPreferences& preferences,
                                     RecognizerConfig recognizer, QWidget* parent)
    : QWidget(parent), m_downloader(downloader), m_preferences(preferences),
      m_isModelDownloaded(preferences.isModelDownloaded()), m_settingSeen(m_isModelDownloaded),
      m_folderWatch(new ModelFolderWatch([&downloader] { return downloader.modelsDirectory(); },
                                         std::move(recognizer), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(0, 4, 0, 4);

    auto* header = new QHBoxLayout;
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("modelStatusIcon"));
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new QLabel(preferences::localized(u"模型文件状态"), this);
    title->setObjectName(QStringLiteral("modelStatusTitle"));
    texts->addWidget(title);
    m_statusText = new QLabel(this);
    m_statusText->setObjectName(QStringLiteral("modelStatusText"));
    m_statusText->setFont(captionFont(font()));
    makeSecondary(m_statusText);
    texts->addWidget(m_statusText);
    header->addLayout(texts);
    header->addStretch(1);
    m_downloadButton =
        new QPushButton(icon(QStringLiteral("arrow.down.circle.fill")), preferences::localized(u"下载模型"), this);
    m_downloadButton->setObjectName(QStringLiteral("modelDownloadButton"));
    m_downloadButton->setDefault(true);
    connect(m_downloadButton, &QPushButton::clicked, this, [this] { setShowOnboarding(true); });
    header->addWidget(m_downloadButton, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    auto* info = new QHBoxLayout;
    info->setSpacing(6);
    m_infoIcon = new QLabel(this);
    m_infoIcon->setObjectName(QStringLiteral("modelInfoIcon"));
    info->addWidget(m_infoIcon, 0, Qt::AlignVCenter);
    m_infoText = new QLabel(this);
    m_infoText->setObjectName(QStringLiteral("modelInfoText"));
    m_infoText->setFont(captionFont(font()));
    m_infoText->setWordWrap(true);
    makeSecondary(m_infoText);
    info->addWidget(m_infoText, 1);
    layout->addLayout(info);

    m_folderRow = new ModelFolderRow(*m_folderWatch, this);
    m_folderRow->setFont(captionFont(font()));
    layout->addWidget(m_folderRow);
    // Ready means what the wizard means by it: a set the recogniser can use,
    // not merely a file named model.onnx.
    connect(m_folderWatch, &ModelFolderWatch::looked, this, [this] {
        // Stored first, since the next line reads the member it sets. A usable model closes the
        // wizard even if the files came from somewhere else, such as a copy made by hand.
        setModelDownloaded(m_folderWatch->isReady());
        if (m_isModelDownloaded)
            setShowOnboarding(false);
    });

    // The end of a download does not say that it succeeded, so the folder is looked at again
    // instead of the status being set here.
    connect(&m_downloader, &ModelDownloader::isDownloadingChanged, this, [this](bool downloading) {
        if (!downloading)
            refreshModelStatus();
    });
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key != u"isModelDownloaded")
            return;
        // The preferences announce every assignment; only a change to true counts.
        const bool value = m_preferences.isModelDownloaded();
        // With m_settingSeen false, a first assignment of true asks for a look; a second
        // assignment of true finds m_settingSeen already true and does nothing.
        const bool turnedTrue = value && !m_settingSeen;
        m_settingSeen = value;
        if (turnedTrue)
            refreshModelStatus();
    });
    updateContent();
}

ModelFileInfoView::~ModelFileInfoView()
{
    // The sheet is a child of the window, not of this view, so it would otherwise stay open after
    // the view. Deleting it here, while the members still exist, lets its destroyed handler write
    // m_showOnboarding. The pointer is null if the sheet has already gone.
    if (m_sheet)
        delete m_sheet;
}

void ModelFileInfoView::setOnboardingFactory(OnboardingFactory factory)
{
    onboardingFactory() = std::move(factory);
}

void ModelFileInfoView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshModelStatus();
}

void ModelFileInfoView::refreshModelStatus()
{
    m_folderWatch->refresh();
}

// m_settingSeen must be set before the preference is written: the write announces the change, and
// the handler in the constructor would otherwise take it for a change made elsewhere and look at
// the folder again.
void ModelFileInfoView::setModelDownloaded(bool exists)
{
    m_isModelDownloaded = exists;
    updateContent();
    m_settingSeen = exists;
    m_preferences.setIsModelDownloaded(exists);
}

void ModelFileInfoView::updateContent()
{
    // Half as large again as a line of text, in whole pixels: a height of 17 gives 25.
    const int iconSize = fontMetrics().height() * 3 / 2;
    m_icon->setPixmap(icon(m_isModelDownloaded ? QStringLiteral("checkmark.circle.fill")
                                               : QStringLiteral("exclamationmark.circle.fill"))
                          .pixmap(iconSize, iconSize));
    m_statusText->setText(m_isModelDownloaded ? preferences::localized(u"已下载") : preferences::localized(u"未下载"));
    m_downloadButton->setVisible(!m_isModelDownloaded);
    const int infoSize = QFontMetrics(m_infoText->font()).height();
    m_infoIcon->setPixmap(icon(m_isModelDownloaded ? QStringLiteral("info.circle.fill.blue")
                                                   : QStringLiteral("info.circle.fill.orange"))
                              .pixmap(infoSize, infoSize));
    m_infoText->setText(m_isModelDownloaded ? preferences::localized(u"模型文件已就绪，可以使用语音输入功能")
                                            : preferences::localized(u"首次使用需要下载模型文件（约 894MB）"));
}

void ModelFileInfoView::setShowOnboarding(bool show)
{
    // Repeated calls with the same value do nothing, so a second click cannot open another sheet
    // and each look that finds the model may ask for closing.
    if (m_showOnboarding == show)
        return;
    m_showOnboarding = show;
    if (!show) {
        // Closing also deletes the sheet, because of WA_DeleteOnClose, and m_sheet then becomes
        // null by itself.
        if (m_sheet)
            m_sheet->close();
        return;
    }
    auto* sheet = new QDialog(window());
    sheet->setObjectName(QStringLiteral("modelOnboardingSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    if (const OnboardingFactory& factory = onboardingFactory()) {
        // The wizard may keep the dismiss function longer than the sheet lives, so the function
        // holds a guarded pointer and does nothing once the sheet is gone. With no factory set,
        // the sheet opens empty.
        QPointer<QDialog> guard(sheet);
        layout->addWidget(factory(
            [guard] {
                if (guard)
                    guard->close();
            },
            sheet));
    }
    // The flag must fall however the sheet ends, or the button would stop working: finished covers
    // closing, destroyed covers a window that deletes its sheet without closing it.
    connect(sheet, &QDialog::finished, this, [this] { m_showOnboarding = false; });
    connect(sheet, &QObject::destroyed, this, [this] { m_showOnboarding = false; });
    m_sheet = sheet;
    // The wizard has a fixed size of its own.
    sheet->setFixedSize(720, 600);
    // open() returns at once, so the folder watch goes on reporting while the wizard is up.
    sheet->open();
}

} // namespace tarno::speech
