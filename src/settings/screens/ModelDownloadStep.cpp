/*
 * Builds the wizard page that gets a speech model onto the machine, by download from an editable
 * address or by import of local files. The page holds little state of its own: clicks go to the
 * wizard or to the step model, and their signals lead back to refreshAddress, refreshDownload or
 * refreshImport, which read the current state again and rewrite their part of the page. Those
 * three use their widgets without null checks, so the constructor connects and calls them only
 * after the widgets they touch exist.
 */
#include "settings/screens/ModelDownloadStep.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "settings/ModelDownloadStepModel.h"
#include "settings/OnboardingModel.h"
#include "settings/screens/ModelDownloadStatusContentView.h"
#include "settings/screens/SettingsStyle.h"
#include "speech/ModelDownloadError.h"
#include "speech/ModelDownloader.h"
#include "speech/ModelImporter.h"
#include "speech/screens/ModelFolderRow.h"

#include <QFileDialog>
#include <QMenu>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tarno::settings {

using preferences::localized;

namespace {

// Holds the function that asks for files, shared by all instances of the page. It returns a
// reference, so an assignment through setPicker changes what the next pickAndImport calls. The
// default opens a Qt dialog and gives an empty list when the user cancels.
ModelDownloadStep::Picker& picker()
{
    static ModelDownloadStep::Picker picker = [](QWidget* parent, bool folder) -> QStringList {
        const QString title = localized(u"model.import.dialog.title");
        if (folder) {
            const QString chosen = QFileDialog::getExistingDirectory(parent, title);
            // A cancelled dialog returns an empty string. Wrapped in a list it would count as one
            // picked path, so it becomes an empty list instead.
            return chosen.isEmpty() ? QStringList() : QStringList{chosen};
        }
        // Qt takes the patterns from the parentheses, so they stay outside the translated label
        // and are the same in each language.
        return QFileDialog::getOpenFileNames(parent, title, QString(),
                                             localized(u"model.import.dialog.filter") +
                                                 QStringLiteral(" (*.onnx tokens.json am.mvn config.yaml)"));
    };
    return picker;
}

} // namespace

// The replacement lasts for the rest of the process, not just for one page. It must be callable,
// as pickAndImport calls it without a test.
void ModelDownloadStep::setPicker(Picker replacement)
{
    picker() = std::move(replacement);
}

QString downloadErrorLine(const Error& error)
{
    // A download failure's text carries "model.download.error" already.
    if (speech::ModelDownloadError::caseOf(error) == speech::ModelDownloadError::Case::downloadFailed)
        return error.message;
    return preferences::localizedFormat(u"model.download.error", {error.message});
}

ModelDownloadStep::ModelDownloadStep(OnboardingModel& wizard, QWidget* parent)
    : QWidget(parent), m_wizard(wizard), m_model(new ModelDownloadStepModel(wizard, this))
{
    setObjectName(QStringLiteral("modelDownloadStep"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    addPageHeader(layout, QStringLiteral("arrow.down.circle"), QStringLiteral("onboarding.download.model.title"),
                  QStringLiteral("onboarding.download.model.description"), this);
    // Tighter than the header, so that at 800×600 the folder and the import
    // show without scrolling beside the download.
    auto* body = new QVBoxLayout;
    body->setSpacing(12);
    layout->addLayout(body);

    QColor orange = systemOrange();
    orange.setAlphaF(0.1);
    QWidget* notice = roundedBox(orange, 8, this);
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(20, 8, 20, 8);
    noticeRow->setSpacing(6);
    noticeRow->addWidget(symbolLabel(QStringLiteral("info.circle.fill"), systemOrange(), 12, notice));
    auto* noticeText = textLabel(localized(u"onboarding.model.size.warning"), notice);
    // One line: a wrapping label in a centred box is given too little height.
    noticeText->setWordWrap(false);
    setTextColor(noticeText, secondaryColor(palette()));
    noticeRow->addWidget(noticeText, 1);
    body->addWidget(notice, 0, Qt::AlignHCenter);

    // The address: shown, or being edited.
    m_address = new QStackedWidget(this);
    auto* display = new QWidget(m_address);
    auto* displayColumn = new QVBoxLayout(display);
    displayColumn->setContentsMargins(20, 0, 20, 0);
    displayColumn->setSpacing(8);
    auto* labelRow = new QHBoxLayout;
    auto* urlLabel = textLabel(localized(u"model.download.url.label"), display);
    setTextColor(urlLabel, secondaryColor(palette()));
    labelRow->addWidget(urlLabel);
    labelRow->addStretch(1);
    m_edit = new QPushButton(localized(u"model.download.edit.url"), display);
    m_edit->setObjectName(QStringLiteral("editURLButton"));
    m_edit->setFlat(true);
    m_edit->setAutoDefault(false);
    setTextColor(m_edit, systemBlue());
    nameAfterText(m_edit);
    labelRow->addWidget(m_edit);
    displayColumn->addLayout(labelRow);
    // Alpha 26 of 255 is about 10 percent, so the background still shows through the grey.
    QWidget* urlPlate = roundedBox(QColor(128, 128, 128, 26), 6, display);
    auto* urlPlateRow = new QHBoxLayout(urlPlate);
    urlPlateRow->setContentsMargins(8, 8, 8, 8);
    m_url = textLabel(QString(), urlPlate, 9);
    m_url->setObjectName(QStringLiteral("modelURL"));
    QFont mono = m_url->font();
    mono.setFamily(QStringLiteral("monospace"));
    // The hint steers Qt to a fixed-width font where no family matches the name above.
    mono.setStyleHint(QFont::Monospace);
    m_url->setFont(mono);
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(m_url, secondaryColor(palette()));
    urlPlateRow->addWidget(m_url);
    displayColumn->addWidget(urlPlate);
    // Pages are chosen by position: this one is 0 and the editing page, added later, is 1.
    // refreshAddress relies on that order.
    m_address->addWidget(display);

    auto* editing = new QWidget(m_address);
    auto* editColumn = new QVBoxLayout(editing);
    editColumn->setContentsMargins(20, 0, 20, 0);
    editColumn->setSpacing(12);
    m_urlField = new QLineEdit(editing);
    m_urlField->setObjectName(QStringLiteral("modelURLField"));
    m_urlField->setPlaceholderText(localized(u"model.download.url.placeholder"));
    m_urlField->setAccessibleName(localized(u"model.download.url.label"));
    // textEdited fires for the user's typing but not for setText, so refreshAddress can fill the
    // field without sending the text back to the model.
    connect(m_urlField, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setEditedURL(text); });
    editColumn->addWidget(m_urlField);
    auto* editButtons = new QHBoxLayout;
    editButtons->setSpacing(12);
    editButtons->addStretch(1);
    m_cancel = new QPushButton(localized(u"cancel"), editing);
    m_cancel->setObjectName(QStringLiteral("cancelURLButton"));
    m_cancel->setAutoDefault(false);
    nameAfterText(m_cancel);
    m_save = new QPushButton(localized(u"save"), editing);
    m_save->setObjectName(QStringLiteral("saveURLButton"));
    m_save->setAutoDefault(false);
    nameAfterText(m_save);
    editButtons->addWidget(m_cancel);
    editButtons->addWidget(m_save);
    editButtons->addStretch(1);
    editColumn->addLayout(editButtons);
    m_address->addWidget(editing);
    body->addWidget(m_address);
    // These clicks do not switch the page themselves. The stack turns only when the model emits
    // editingChanged and refreshAddress reads its state.
    connect(m_edit, &QPushButton::clicked, m_model, &ModelDownloadStepModel::edit);
    connect(m_cancel, &QPushButton::clicked, m_model, &ModelDownloadStepModel::cancel);
    connect(m_save, &QPushButton::clicked, m_model, &ModelDownloadStepModel::save);
    connect(m_model, &ModelDownloadStepModel::editingChanged, this, &ModelDownloadStep::refreshAddress);

    // The status area and the progress block.
    m_statusArea = new QVBoxLayout;
    body->addLayout(m_statusArea);
    m_progressBlock = new QWidget(this);
    m_progressBlock->setObjectName(QStringLiteral("downloadProgressBlock"));
    auto* progressColumn = new QVBoxLayout(m_progressBlock);
    progressColumn->setContentsMargins(40, 0, 40, 0);
    progressColumn->setSpacing(16);
    m_progress = new QProgressBar(m_progressBlock);
    m_progress->setObjectName(QStringLiteral("downloadProgress"));
    // Progress arrives as a fraction and is multiplied by 1000, which gives steps of a tenth of a
    // percent: 0.25 becomes 250.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(localized(u"onboarding.download.model.title"));
    progressColumn->addWidget(m_progress);
    m_statusText = textLabel(QString(), m_progressBlock);
    m_statusText->setObjectName(QStringLiteral("downloadStatus"));
    m_statusText->setAlignment(Qt::AlignCenter);
    progressColumn->addWidget(m_statusText);
    m_speed = textLabel(QString(), m_progressBlock, 9);
    m_speed->setObjectName(QStringLiteral("downloadSpeed"));
    m_speed->setAlignment(Qt::AlignCenter);
    setTextColor(m_speed, secondaryColor(palette()));
    progressColumn->addWidget(m_speed);
    // The block is the area's only item for now. refreshDownload later inserts the status view at
    // index 0, above it.
    m_statusArea->addWidget(m_progressBlock);

    m_error = textLabel(QString(), this, 9);
    m_error->setObjectName(QStringLiteral("downloadError"));
    m_error->setAlignment(Qt::AlignCenter);
    setTextColor(m_error, systemRed());
    body->addWidget(m_error);

    // The models folder, and a downloaded set imported into it.
    auto* local = new QVBoxLayout;
    local->setContentsMargins(20, 0, 20, 0);
    local->setSpacing(8);
    // The row gets the same folder watch that the status view hands to its presence check.
    m_folderRow = new speech::ModelFolderRow(m_wizard.folderWatch(), this);
    local->addWidget(m_folderRow);
    m_import = new QPushButton(localized(u"model.import.button"), this);
    m_import->setObjectName(QStringLiteral("importModelButton"));
    m_import->setAutoDefault(false);
    nameAfterText(m_import);
    // Qt's static dialogs pick either a directory or files, not both, so the menu asks first and
    // passes the choice on as a flag.
    auto* pickMenu = new QMenu(m_import);
    pickMenu->addAction(localized(u"model.import.choose.folder"), this, [this] { pickAndImport(true); });
    pickMenu->addAction(localized(u"model.import.choose.files"), this, [this] { pickAndImport(false); });
    // A button with a menu opens it when pressed, which is why no clicked handler is connected.
    m_import->setMenu(pickMenu);
    local->addWidget(m_import, 0, Qt::AlignHCenter);
    m_importBlock = new QWidget(this);
    m_importBlock->setObjectName(QStringLiteral("importProgressBlock"));
    auto* importRow = new QHBoxLayout(m_importBlock);
    importRow->setContentsMargins(0, 0, 0, 0);
    importRow->setSpacing(8);
    m_importProgress = new QProgressBar(m_importBlock);
    m_importProgress->setObjectName(QStringLiteral("importProgress"));
    m_importProgress->setRange(0, 1000);
    m_importProgress->setTextVisible(false);
    m_importProgress->setAccessibleName(localized(u"model.import.button"));
    importRow->addWidget(m_importProgress, 1);
    m_importStatus = textLabel(QString(), m_importBlock, 9);
    m_importStatus->setObjectName(QStringLiteral("importStatus"));
    m_importStatus->setWordWrap(false);
    importRow->addWidget(m_importStatus);
    m_cancelImport = new QPushButton(localized(u"cancel"), m_importBlock);
    m_cancelImport->setObjectName(QStringLiteral("cancelImportButton"));
    m_cancelImport->setAutoDefault(false);
    nameAfterText(m_cancelImport);
    // The request goes straight to the wizard. The progress row stays until importStateChanged
    // runs refreshImport and the importer no longer reports that it is running.
    connect(m_cancelImport, &QPushButton::clicked, &m_wizard, &OnboardingModel::cancelImport);
    importRow->addWidget(m_cancelImport);
    local->addWidget(m_importBlock);
    m_importError = textLabel(QString(), this, 9);
    m_importError->setObjectName(QStringLiteral("importError"));
    m_importError->setAlignment(Qt::AlignCenter);
    setTextColor(m_importError, systemRed());
    local->addWidget(m_importError);
    // What the import takes, under the button that starts it.
    auto* otherFiles = textLabel(localized(u"onboarding.model.other.files"), this, 9);
    otherFiles->setObjectName(QStringLiteral("modelOtherFiles"));
    otherFiles->setAlignment(Qt::AlignCenter);
    setTextColor(otherFiles, tertiaryColor(palette()));
    local->addWidget(otherFiles);
    body->addLayout(local);
    layout->addStretch(1);
    connect(&m_wizard, &OnboardingModel::importStateChanged, this, &ModelDownloadStep::refreshImport);
    // Needed before any signal comes: it hides the progress row and the error line when idle, and
    // shows an import that was already running when the page was made.
    refreshImport();

    speech::ModelDownloader& downloader = m_wizard.downloader();
    connect(&downloader, &speech::ModelDownloader::isDownloadingChanged, this, &ModelDownloadStep::refreshDownload);
    connect(&downloader, &speech::ModelDownloader::downloadStatusChanged, this, &ModelDownloadStep::refreshDownload);
    connect(&downloader, &speech::ModelDownloader::downloadSpeedChanged, this, &ModelDownloadStep::refreshDownload);
    connect(&m_wizard, &OnboardingModel::downloadStateChanged, this, &ModelDownloadStep::refreshDownload);
    // The shown address comes from the preferences, so a change made outside this page has to
    // reach it too. Other keys do not concern it.
    connect(&m_wizard.preferences(), &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"modelDownloadURL")
            refreshAddress();
    });
    refreshAddress();
    // Set to the opposite of the real state on purpose, so that the first refreshDownload sees a
    // change and sets up the page. With no download running this is true, the call finds false,
    // creates the status view and hides the progress block.
    m_showingProgress = !downloader.isDownloading();
    refreshDownload();
}

// An empty list means the user cancelled; the wizard is then not called, and an earlier import's
// error line stays as it was.
void ModelDownloadStep::pickAndImport(bool folder)
{
    const QStringList picked = picker()(window(), folder);
    if (!picked.isEmpty())
        m_wizard.importModel(picked);
}

// Rewrites the whole import section from the importer's and the wizard's current state, so it can
// run at any time and any number of times. The import button is disabled during a run, which keeps
// a second import from being started here.
void ModelDownloadStep::refreshImport()
{
    const speech::ModelImporter& importer = m_wizard.importer();
    const bool running = importer.isRunning();
    m_import->setEnabled(!running);
    m_importBlock->setVisible(running);
    // Outside the copying stage the maximum is 0, which turns the bar into a busy indicator. The
    // range has to be set before the value, because QProgressBar ignores a value outside its
    // current range.
    m_importProgress->setRange(0, importer.stage() == speech::ModelImporter::Stage::copying ? 1000 : 0);
    m_importProgress->setValue(static_cast<int>(importer.progress() * 1000));
    // While copying, progress of 0.5 gives a bar value of 500 and the number 50 in the text. The
    // cast cuts off decimals, so 0.999 still reads 99.
    const QString status = importer.stage() == speech::ModelImporter::Stage::copying
                               ? preferences::localizedFormat(u"model.import.copying",
                                                              {static_cast<int>(importer.progress() * 100)})
                               : localized(u"model.import.checking");
    m_importStatus->setText(status);
    m_importStatus->setAccessibleName(status);
    const std::optional<Error> error = m_wizard.importError();
    QString line;
    // A cancelled import is reported as an error too, but its message stands alone, without the
    // "model.import.error" wording around it.
    if (error)
        line = error->code == speech::kImportCancelledCode
                   ? error->message
                   : preferences::localizedFormat(u"model.import.error", {error->message});
    m_importError->setText(line);
    m_importError->setAccessibleName(line);
    m_importError->setVisible(error.has_value());
}

// Shows the page that matches the model's editing state. The display label is filled from the
// stored preference, so text being typed does not appear there before it is stored.
void ModelDownloadStep::refreshAddress()
{
    m_address->setCurrentIndex(m_model->isEditingURL() ? 1 : 0);
    m_url->setText(m_wizard.preferences().modelDownloadURL());
    m_url->setAccessibleName(m_url->text());
    // Typed text has already reached the model through textEdited, so the two normally match.
    // Setting the same text again would move the cursor to the end while the user is typing.
    if (m_model->isEditingURL() && m_urlField->text() != m_model->editedURL())
        m_urlField->setText(m_model->editedURL());
}

// Handles the downloader's three signals and the wizard's downloadStateChanged alike. Swapping the
// status view and the progress block happens only when downloading starts or ends; texts, bar and
// error are written on each call.
void ModelDownloadStep::refreshDownload()
{
    const speech::ModelDownloader& downloader = m_wizard.downloader();
    const bool downloading = downloader.isDownloading();
    // Without this test, any signal arriving while no download runs would replace the status view
    // and start its presence check over.
    if (downloading != m_showingProgress) {
        m_showingProgress = downloading;
        // The status view goes with a start and comes back, checking afresh,
        // with the end. A start comes from its own button's click, so it
        // goes once that click is over.
        if (m_status) {
            // deleteLater leaves the widget alive until control is back in the event loop, so it
            // is hidden at once. Clearing the pointer keeps a later call from using the deleted
            // view.
            m_status->hide();
            m_status->deleteLater();
            m_status = nullptr;
        }
        if (!downloading) {
            // The view is a child of this page, so the captured pointer stays valid for as long as
            // its button can be clicked.
            m_status = new ModelDownloadStatusContentView(m_wizard, [this] { m_wizard.startDownload(); }, this);
            m_statusArea->insertWidget(0, m_status);
        }
        m_progressBlock->setVisible(downloading);
    }
    m_progress->setValue(static_cast<int>(m_wizard.downloadProgress() * 1000));
    m_statusText->setText(downloader.downloadStatus());
    m_statusText->setAccessibleName(downloader.downloadStatus());
    m_speed->setText(downloader.downloadSpeed());
    // An empty speed hides the label, so that it takes no space in the column.
    m_speed->setVisible(!downloader.downloadSpeed().isEmpty());
    const std::optional<Error> error = m_wizard.downloadError();
    // Must be read before setVisible changes it. isHidden() looks at the label's own state and
    // ignores hidden parents, so an error already on show does not count as new and later progress
    // updates do not scroll the page again.
    const bool errorAppears = error.has_value() && m_error->isHidden();
    m_error->setVisible(error.has_value());
    m_error->setText(error ? downloadErrorLine(*error) : QString());
    m_error->setAccessibleName(m_error->text());
    if (errorAppears) {
        // The line sits under the start button, below the fold of the
        // wizard's page area at 800×600: bring it into view once laid out.
        QTimer::singleShot(0, m_error, [this] {
            // The label is the timer's context object, so the call is dropped if the page is
            // destroyed first. The walk upwards stops at the nearest scroll area and does nothing
            // where there is none; the 24 leaves a vertical margin around the line.
            for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                    scroll->ensureWidgetVisible(m_error, 0, 24);
                    break;
                }
            }
        });
    }
}

} // namespace tarno::settings
