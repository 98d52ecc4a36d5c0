/*
 * Builds the voice input page once in the constructor and later updates its texts, visibility, key
 * caps and rows in place. History changes reach refreshHistory, which updates the header and calls
 * refreshRows. The shortcut settings and the desktop's binding lead to refreshKeyCaps. Showing the
 * page, a changed isModelDownloaded setting and the end of a download lead to runModelCheck, which
 * finishes in refreshBanner. refreshRows and the row factory share m_listed, so it has to match
 * the entries given to m_list. Both dialogs open without blocking and are tracked by QPointers, so
 * a repeated request finds the one still there.
 */
#include "voice/screens/VoiceInputView.h"

#include "platform/screens/LazyRowList.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "voice/VoiceInputHistory.h"
#include "voice/VoiceInputPageFormats.h"
#include "voice/screens/KeyBadge.h"
#include "voice/screens/VoiceInputHistoryRow.h"
#include "voice/screens/VoiceStyle.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarno::voice {
namespace {

// A Plain frame line is drawn in the WindowText colour, so fading that one palette role to 12% is
// enough to get a faint rule that still follows the theme's text colour.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, withAlpha(p.color(QPalette::WindowText), 0.12));
    line->setPalette(p);
    return line;
}

// The pixmap is rendered for the parent's device pixel ratio, so the parent must not be null.
// Mouse events pass through the label, which lets a click on an icon inside the banner count as a
// click on the banner.
QLabel* iconLabel(const QString& symbol, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(voiceSymbolPixmap(symbol, color, size, parent->devicePixelRatioF()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// The history, preferences and desktop status are kept as references and must outlive the page.
// The widgets are built first, then the signals are connected, and the refresh calls come last
// because they use widgets from all over the page.
VoiceInputView::VoiceInputView(VoiceInputHistory& history, preferences::UserPreferences& preferences,
                               const platform::DesktopShortcutStatus& desktopShortcut, SpeechModelHooks hooks,
                               QWidget* parent)
    : QWidget(parent), m_history(history), m_preferences(preferences), m_desktopShortcut(desktopShortcut),
      m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("voiceInputView"));
    setWindowTitle(preferences::localized(u"voice.input"));
    const QColor secondary = secondaryColor(palette());
    const QColor primary = palette().color(QPalette::WindowText);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // The banner while the model is missing; a click opens the wizard.
    m_banner = new QPushButton(this);
    m_banner->setObjectName(QStringLiteral("modelMissingBanner"));
    m_banner->setFlat(true);
    m_banner->setCursor(Qt::PointingHandCursor);
    m_banner->setStyleSheet(
        QStringLiteral("QPushButton#modelMissingBanner { background: %1; border: 1px solid %2;"
                       " border-radius: 0; text-align: left; }")
            .arg(cssColor(withAlpha(systemOrange(), 0.1)), cssColor(withAlpha(systemOrange(), 0.3))));
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(20, 16, 20, 16);
    banner->setSpacing(12);
    banner->addWidget(
        iconLabel(QStringLiteral("exclamationmark.triangle.fill"), systemOrange(), 20, m_banner));
    auto* bannerText = new QVBoxLayout;
    bannerText->setSpacing(2);
    // The font() calls in the list are the widget's own method; the loop variable of the same name
    // exists only inside the body, where it is the font of the current line.
    for (auto [key, font, color] :
         {std::tuple{u"model.not.downloaded.title", voiceFont(font(), 13, QFont::DemiBold), primary},
          std::tuple{u"model.not.downloaded.message", voiceFont(font(), 12), secondary}}) {
        QLabel* label = plainLabel(preferences::localized(key), font, color, m_banner);
        label->setWordWrap(true);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        bannerText->addWidget(label);
    }
    // The stretch gives the text all spare width, which pushes the arrow icon to the right edge.
    banner->addLayout(bannerText, 1);
    banner->addWidget(iconLabel(QStringLiteral("arrow.right.circle.fill"), systemBlue(), 18, m_banner));
    // A push button computes its size hint from its own text and icon, both absent here, and
    // ignores a layout placed inside it. Without this minimum the banner would be too low for its
    // contents.
    m_banner->setMinimumHeight(banner->sizeHint().height());
    m_banner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_banner, &QPushButton::clicked, this, &VoiceInputView::showModelDownload);
    page->addWidget(m_banner);

    // Usage hint and the test field.
    auto* top = new QFrame(this);
    top->setObjectName(QStringLiteral("voiceInputTopBlock"));
    // Automatic filling paints with the Window role, so the Base colour is copied into that role
    // below to give the block the background of a text field.
    top->setAutoFillBackground(true);
    QPalette topPalette = top->palette();
    topPalette.setColor(QPalette::Window, topPalette.color(QPalette::Base));
    top->setPalette(topPalette);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(20, 16, 20, 16);
    topLayout->setSpacing(12);
    auto* hint = new QFrame(top);
    hint->setObjectName(QStringLiteral("usageHint"));
    // The object name in the selector keeps the rule to this frame. QLabel derives from QFrame, so
    // a bare QFrame selector would also give the icon and the text their own tinted, rounded
    // boxes.
    hint->setStyleSheet(QStringLiteral("QFrame#usageHint { background: %1; border-radius: 8px; }")
                            .arg(cssColor(withAlpha(systemOrange(), 0.1))));
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(10, 8, 10, 8);
    hintRow->addWidget(iconLabel(QStringLiteral("lightbulb.fill"), systemOrange(), 14, hint));
    QLabel* hintText = plainLabel(preferences::localized(u"main.usage.hint"), voiceFont(font(), 13), secondary, hint);
    hintText->setWordWrap(true);
    hintRow->addWidget(hintText, 1);
    topLayout->addWidget(hint);
    auto* testArea = new QVBoxLayout;
    testArea->setSpacing(6);
    testArea->addWidget(
        plainLabel(preferences::localized(u"test.input.label"), voiceFont(font(), 13), secondary, top));
    m_testField = new QPlainTextEdit(top);
    m_testField->setObjectName(QStringLiteral("testInputField"));
    m_testField->setPlaceholderText(preferences::localized(u"test.input.placeholder"));
    m_testField->setFixedHeight(50);
    // Tab moves on to the next control instead of typing a tab character, so keyboard users do not
    // get stuck in the field.
    m_testField->setTabChangesFocus(true);
    testArea->addWidget(m_testField);
    topLayout->addLayout(testArea);
    page->addWidget(top);
    page->addWidget(divider(this));

    // History header: title and count, the three statistics, clear all.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        plainLabel(preferences::localized(u"history"), voiceFont(font(), 17, QFont::DemiBold), primary, this));
    m_countLine = plainLabel(QString(), voiceFont(font(), 12), secondary, this);
    m_countLine->setObjectName(QStringLiteral("historyCountLine"));
    titles->addWidget(m_countLine);
    header->addLayout(titles);
    header->addStretch(1);
    m_statistics = new QWidget(this);
    auto* stats = new QHBoxLayout(m_statistics);
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSpacing(20);
    // Each pair holds the address of a member, so the loop both creates the label and stores it
    // for refreshHistory. The order here is the order on screen, and statisticsTexts returns the
    // texts in the same order.
    for (auto [symbol, label] :
         {std::pair{u"clock", &m_totalTime}, std::pair{u"doc.text", &m_totalCharacters},
          std::pair{u"bolt", &m_averageSpeed}}) {
        auto* stat = new QHBoxLayout;
        stat->setSpacing(6);
        stat->addWidget(iconLabel(QString::fromUtf16(symbol), secondary, 12, m_statistics));
        *label = plainLabel(QString(), voiceFont(font(), 12, QFont::Medium), primary, m_statistics);
        stat->addWidget(*label);
        stats->addLayout(stat);
    }
    header->addWidget(m_statistics);
    header->addSpacing(20);
    m_clearAll = new QPushButton(preferences::localized(u"clear.all"), this);
    m_clearAll->setObjectName(QStringLiteral("clearAllButton"));
    m_clearAll->setFlat(true);
    m_clearAll->setFont(voiceFont(font(), 13));
    m_clearAll->setCursor(Qt::PointingHandCursor);
    m_clearAll->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; }").arg(cssColor(systemRed())));
    connect(m_clearAll, &QPushButton::clicked, this, &VoiceInputView::showClearConfirmation);
    header->addWidget(m_clearAll);
    page->addLayout(header);
    page->addWidget(divider(this));

    // refreshHistory switches pages by index, so the order of the addWidget calls matters: the
    // empty state must be added first (index 0) and the list second (index 1).
    m_body = new QStackedWidget(this);
    page->addWidget(m_body, 1);

    // Empty state: the waveform, "no records", and how to start.
    m_emptyState = new QWidget(m_body);
    m_emptyState->setObjectName(QStringLiteral("historyEmptyState"));
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setSpacing(8);
    empty->addStretch(1);
    QLabel* waveform = iconLabel(QStringLiteral("waveform"), withOpacity(secondary, 0.5), 48, m_emptyState);
    empty->addWidget(waveform, 0, Qt::AlignHCenter);
    empty->addWidget(plainLabel(preferences::localized(u"no.records"), voiceFont(font(), 20, QFont::DemiBold),
                                primary, m_emptyState),
                     0, Qt::AlignHCenter);
    empty->addWidget(plainLabel(preferences::localized(u"press.shortcut.to.start"), voiceFont(font(), 14), secondary,
                                m_emptyState),
                     0, Qt::AlignHCenter);
    m_keyRow = new QWidget(m_emptyState);
    m_keyRow->setObjectName(QStringLiteral("shortcutKeyRow"));
    // refreshKeyCaps casts this layout to QHBoxLayout without a check, so the type must stay in
    // step with it.
    auto* keys = new QHBoxLayout(m_keyRow);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(3);
    empty->addWidget(m_keyRow, 0, Qt::AlignHCenter);
    m_bindingHint = plainLabel(QString(), voiceFont(font(), 13), secondary, m_emptyState);
    m_bindingHint->setObjectName(QStringLiteral("shortcutBindingHint"));
    m_bindingHint->setWordWrap(true);
    m_bindingHint->setAlignment(Qt::AlignHCenter);
    m_bindingHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_bindingHint->setContentsMargins(24, 0, 24, 0);
    // The whole width, for a wrapped line to break where the page ends.
    empty->addWidget(m_bindingHint);
    empty->addStretch(1);
    m_body->addWidget(m_emptyState);

    // The newest records.
    m_list = new LazyRowList(
        [this](int index, QWidget* parent) {
            // Runs when the list asks for a row, and reads m_listed at that moment, so index must
            // be valid for the current m_listed. The holder supplies the 20 pixel side margins,
            // and rows() relies on the row being its direct child.
            auto* holder = new QWidget(parent);
            auto* layout = new QVBoxLayout(holder);
            layout->setContentsMargins(20, 0, 20, 0);
            layout->addWidget(new VoiceInputHistoryRow(m_listed.at(index), m_history, holder));
            return holder;
        },
        m_body);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setVerticalPadding(8);
    m_list->setRowSpacing(8);
    m_body->addWidget(m_list);

    connect(&m_history, &VoiceInputHistory::itemsChanged, this, &VoiceInputView::refreshHistory);
    // One signal serves all settings, so the key decides what is refreshed; keys not named here
    // are ignored.
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"isModelDownloaded")
            runModelCheck();
        else if (key == u"enableVoiceInput" || key == u"voiceInputShortcutKeyCode" ||
                 key == u"voiceInputShortcutModifiers")
            refreshKeyCaps();
    });
    connect(&m_desktopShortcut, &platform::DesktopShortcutStatus::changed, this, &VoiceInputView::refreshKeyCaps);
    if (m_hooks.watchDownloading) {
        // Passing this as the context ties the callback to the page's lifetime, which it needs
        // because it captures this.
        m_hooks.watchDownloading(this, [this](bool downloading) {
            // Only the end of a download asks again.
            const bool ended = m_wasDownloading && !downloading;
            // The old value is compared before it is overwritten. Going from false to true gives
            // ended = false; going from true to false gives ended = true and starts the check. A
            // first report of false does nothing, since m_wasDownloading starts as false.
            m_wasDownloading = downloading;
            if (ended)
                runModelCheck();
        });
    }
    // m_isModelDownloaded is still false here, so the banner starts out shown; the model is first
    // asked for in showEvent.
    refreshBanner();
    refreshKeyCaps();
    refreshHistory();
}

VoiceInputView::~VoiceInputView() = default;

// Checking on each show picks up a model file that appeared or vanished while the page was hidden.
void VoiceInputView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    runModelCheck();
}

// A missing checkModelExists hook counts as a missing model, so the banner then stays up.
void VoiceInputView::runModelCheck()
{
    m_isModelDownloaded = m_hooks.checkModelExists && m_hooks.checkModelExists();
    refreshBanner();
}

void VoiceInputView::refreshBanner()
{
    m_banner->setVisible(!m_isModelDownloaded);
}

// isHidden tells whether the banner itself was hidden. isVisible would also be false while the
// page or a parent is not on screen, and would give a wrong answer before the first show. The
// other accessors use isHidden for the same reason.
bool VoiceInputView::isBannerShown() const
{
    return !m_banner->isHidden();
}

bool VoiceInputView::isEmptyStateShown() const
{
    return m_body->currentWidget() == m_emptyState;
}

QString VoiceInputView::countLineText() const
{
    return m_countLine->isHidden() ? QString() : m_countLine->text();
}

// The labels keep their last texts when the history becomes empty, so the hidden state of the
// container has to be checked first.
QStringList VoiceInputView::statisticsTexts() const
{
    if (m_statistics->isHidden())
        return {};
    return {m_totalTime->text(), m_totalCharacters->text(), m_averageSpeed->text()};
}

// Matching on KeyBadge skips the plain labels before and after the caps. Children are found in the
// order they were created, which is the order on screen.
QStringList VoiceInputView::keyCapTexts() const
{
    QStringList caps;
    if (m_keyRow->isHidden())
        return caps;
    for (auto* badge : m_keyRow->findChildren<KeyBadge*>(Qt::FindDirectChildrenOnly))
        caps << badge->symbol();
    return caps;
}

QString VoiceInputView::bindingHintText() const
{
    return m_bindingHint->isHidden() ? QString() : m_bindingHint->text();
}

// Null when no confirmation exists: the box deletes itself on close, and the QPointer then clears
// itself.
QMessageBox* VoiceInputView::clearConfirmation() const
{
    return m_confirmation;
}

QList<VoiceInputHistoryRow*> VoiceInputView::rows() const
{
    QList<VoiceInputHistoryRow*> rows;
    for (QWidget* holder : m_list->builtRows()) {
        if (auto* row = holder->findChild<VoiceInputHistoryRow*>(QString(), Qt::FindDirectChildrenOnly))
            rows.append(row);
    }
    return rows;
}

// With a display limit of 100 and 250 records, shown is 100 and total is 250, and the count line
// receives both. With no records, the count, statistics and clear-all button are hidden and the
// stack turns to the empty state.
void VoiceInputView::refreshHistory()
{
    const QList<VoiceInputHistoryItem>& items = m_history.items();
    const qsizetype total = items.size();
    const qsizetype shown = std::min<qsizetype>(total, VoiceInputHistory::displayLimit);
    const bool any = shown > 0;

    m_countLine->setVisible(any);
    m_countLine->setText(historyCountLine(shown, total));
    m_statistics->setVisible(any);
    m_clearAll->setVisible(any);
    if (any) {
        // Over all records, not only the listed ones.
        m_totalTime->setText(totalInputTimeText(m_history.totalDurationMinutes()));
        m_totalCharacters->setText(totalCharactersText(m_history.totalCharacterCount()));
        m_averageSpeed->setText(averageSpeedText(m_history.averageCharactersPerMinute()));
    }

    // The rows are updated before the stack switches, so the list does not come forward with its
    // former contents.
    refreshRows();
    m_body->setCurrentIndex(any ? 1 : 0);
}

// Rebuilds the row from scratch instead of comparing. The caps and the hint are shown or hidden
// independently, each according to whether it has anything to show.
void VoiceInputView::refreshKeyCaps()
{
    auto* keys = static_cast<QHBoxLayout*>(m_keyRow->layout());
    // takeAt hands over the layout item, but the item does not own its widget, so both are
    // deleted. Deleting the widget at once also keeps old badges out of keyCapTexts, which
    // searches the children of m_keyRow.
    while (QLayoutItem* item = keys->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const platform::DesktopShortcutStatus::Binding desktop = m_desktopShortcut.binding();
    const QStringList caps =
        shortcutKeyCaps(m_preferences.enableVoiceInput(), m_preferences.voiceInputShortcutKeyCode(),
                        m_preferences.voiceInputShortcutModifiers(), desktop);
    const QString hint = shortcutBindingHint(m_preferences.enableVoiceInput(), desktop);
    m_bindingHint->setText(hint);
    m_bindingHint->setVisible(!hint.isEmpty());
    m_keyRow->setVisible(!caps.isEmpty());
    if (!caps.isEmpty()) {
        const QColor secondary = secondaryColor(palette());
        keys->addWidget(plainLabel(preferences::localized(u"press"), voiceFont(font(), 13), secondary, m_keyRow));
        for (const QString& cap : caps) {
            auto* badge = new KeyBadge(cap, m_keyRow, 11, 6, 3, 4);
            // withAlpha replaces the alpha, so the fill ends at 0.2 and not at 0.2 of the
            // secondary colour's 0.55.
            badge->setFill(withAlpha(secondary, 0.2));
            keys->addWidget(badge);
        }
        keys->addWidget(plainLabel(preferences::localized(u"to.speak"), voiceFont(font(), 13), secondary, m_keyRow));
    }
}

void VoiceInputView::refreshRows()
{
    const QList<VoiceInputHistoryItem>& items = m_history.items();
    const QList<VoiceInputHistoryItem> listed = items.first(std::min<qsizetype>(items.size(), VoiceInputHistory::displayLimit));
    // The order of these steps matters. The old list is needed to work out the entries, so
    // m_listed is replaced after that, but before setEntries, because the row factory reads
    // m_listed when a row is built.
    const std::vector<LazyRowList::Entry> changes = lazyRowEntries(m_listed, listed);
    m_listed = listed;
    m_list->setEntries(changes);
}

void VoiceInputView::showClearConfirmation()
{
    // A box that still exists is opened again, so repeated clicks do not stack up confirmations.
    if (m_confirmation) {
        m_confirmation->open();
        return;
    }
    m_confirmation = new QMessageBox(this);
    m_confirmation->setObjectName(QStringLiteral("clearAllConfirmation"));
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation->setIcon(QMessageBox::Warning);
    m_confirmation->setTextFormat(Qt::PlainText);
    m_confirmation->setWindowTitle(preferences::localized(u"clear.all.confirm.title"));
    m_confirmation->setText(preferences::localized(u"clear.all.confirm.title"));
    m_confirmation->setInformativeText(preferences::localized(u"clear.all.confirm.message"));
    QPushButton* cancel = m_confirmation->addButton(preferences::localized(u"cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* clear =
        m_confirmation->addButton(preferences::localized(u"clear.all"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("confirmClearButton"));
    // Return triggers cancel, so a stray key press does not erase the history. As the single
    // button with the reject role, cancel also answers Escape.
    m_confirmation->setDefaultButton(cancel);
    // open() returns at once, so the clearing hangs on this button's click and not on a result;
    // closing the box in another way leaves the records alone.
    connect(clear, &QPushButton::clicked, this, [this] { m_history.clearAll(); });
    m_confirmation->open();
}

// Opens the wizard in a window-modal dialog, or raises the dialog if it is already there.
void VoiceInputView::showModelDownload()
{
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("modelDownloadSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_hooks.makeOnboarding) {
        // The wizard keeps the dismiss callback and may call it after the sheet has been deleted.
        // The QPointer is null by then, so the call does nothing.
        QPointer<QDialog> guard(sheet);
        layout->addWidget(m_hooks.makeOnboarding(
            [guard] {
                if (guard)
                    guard->close();
            },
            sheet));
    }
    // The wizard has a fixed size of its own.
    sheet->setFixedSize(720, 600);
    m_sheet = sheet;
    sheet->open();
}

} // namespace tarno::voice
