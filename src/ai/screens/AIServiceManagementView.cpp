#include "ai/screens/AIServiceManagementView.h"

#include "ai/screens/AIProfileEditView.h"
#include "ai/screens/ProfileRowView.h"
#include "ai/screens/ScreenParts.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tarno::ai {
namespace {

using preferences::localized;

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* footerButton(const QString& glyph, const QString& text, int minWidth, QWidget* parent)
{
    auto* b = new QPushButton(glyph + u' ' + text, parent);
    b->setMinimumWidth(minWidth);
    b->setMinimumHeight(30);
    return b;
}

} // namespace

AIServiceManagementView::AIServiceManagementView(preferences::UserPreferences& preferences, QWidget* parent)
    : QWidget(parent), m_vm(preferences, m_tester)
{
    setObjectName(QStringLiteral("aiServiceManagementView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 24, 24, 20);
    headerColumn->setSpacing(4);
    auto* title = new QLabel(localized(u"AI 服务配置"), header);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
    headerColumn->addWidget(title);
    auto* subtitle = new QLabel(localized(u"管理您的 AI 服务配置，为不同场景选择不同的服务"), header);
    subtitle->setStyleSheet(QStringLiteral("color: palette(mid);"));
    headerColumn->addWidget(subtitle);
    layout->addWidget(header);
    auto* wrapTop = new QHBoxLayout;
    wrapTop->setContentsMargins(24, 0, 24, 0);
    wrapTop->addWidget(divider(this));
    layout->addLayout(wrapTop);

    m_keyStoreNotice = new QLabel(this);
    m_keyStoreNotice->setObjectName(QStringLiteral("keyStoreNotice"));
    m_keyStoreNotice->setTextFormat(Qt::PlainText);
    m_keyStoreNotice->setWordWrap(true);
    m_keyStoreNotice->setContentsMargins(24, 8, 24, 0);
    m_keyStoreNotice->setStyleSheet(QStringLiteral("color: #D70015;"));
    layout->addWidget(m_keyStoreNotice);

    m_area = new QStackedWidget(this);
    auto* empty = new QWidget(m_area);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* emptyTitle = new QLabel(QStringLiteral("▦  ") + localized(u"暂无 AI 服务配置"), empty);
    emptyTitle->setObjectName(QStringLiteral("emptyPlaceholder"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setStyleSheet(QStringLiteral("font-weight: 600;"));
    emptyColumn->addWidget(emptyTitle);
    auto* emptyHint = new QLabel(localized(u"点击下方按钮添加第一个 AI 服务"), empty);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setStyleSheet(QStringLiteral("color: palette(mid);"));
    emptyColumn->addWidget(emptyHint);
    emptyColumn->addStretch();
    m_area->addWidget(empty);

    auto* scroll = new QScrollArea(m_area);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_rowHost = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_rowHost);
    m_rows->setContentsMargins(16, 8, 16, 8);
    m_rows->setSpacing(8);
    scroll->setWidget(m_rowHost);
    m_area->addWidget(scroll);
    layout->addWidget(m_area, 1);

    auto* wrapBottom = new QHBoxLayout;
    wrapBottom->setContentsMargins(24, 0, 24, 0);
    wrapBottom->addWidget(divider(this));
    layout->addLayout(wrapBottom);

    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(24, 16, 24, 24);
    footerColumn->setSpacing(12);
    m_resultRow = new QWidget(footer);
    auto* resultLine = new QHBoxLayout(m_resultRow);
    resultLine->setContentsMargins(0, 0, 0, 0);
    resultLine->setSpacing(8);
    // The result line starts with its own mark ("✅ 连接成功", "❌ …"); a
    // second symbol beside it would say the same twice.
    m_resultText = new QLabel(m_resultRow);
    m_resultText->setObjectName(QStringLiteral("testResult"));
    m_resultText->setTextFormat(Qt::PlainText);
    m_resultText->setWordWrap(true);
    m_resultText->setStyleSheet(QStringLiteral("color: palette(mid);"));
    resultLine->addWidget(m_resultText, 1);
    footerColumn->addWidget(m_resultRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* add = footerButton(QStringLiteral("＋"), localized(u"添加服务"), 100, footer);
    add->setObjectName(QStringLiteral("addButton"));
    add->setDefault(true);
    m_edit = footerButton(QStringLiteral("✎"), localized(u"编辑"), 80, footer);
    m_edit->setObjectName(QStringLiteral("editButton"));
    m_test = footerButton(QStringLiteral("⇆"), localized(u"测试连接"), 80, footer);
    m_test->setObjectName(QStringLiteral("testButton"));
    m_duplicate = footerButton(QStringLiteral("❐"), localized(u"复制"), 80, footer);
    m_duplicate->setObjectName(QStringLiteral("duplicateButton"));
    for (QPushButton* b : {add, m_edit, m_test, m_duplicate})
        buttons->addWidget(b);
    buttons->addStretch();
    footerColumn->addLayout(buttons);
    layout->addWidget(footer);

    connect(add, &QPushButton::clicked, &m_vm, &AIServiceManagementViewModel::addProfile);
    connect(m_edit, &QPushButton::clicked, &m_vm, &AIServiceManagementViewModel::editSelected);
    connect(m_test, &QPushButton::clicked, &m_vm, &AIServiceManagementViewModel::testSelectedConnection);
    connect(m_duplicate, &QPushButton::clicked, &m_vm, &AIServiceManagementViewModel::duplicateSelected);
    connect(&m_vm, &AIServiceManagementViewModel::editSheetRequested, this,
            &AIServiceManagementView::openEditor);
    connect(&m_vm, &AIServiceManagementViewModel::changed, this, [this] {
        rebuildRows();
        refreshFooter();
        if (m_vm.showDeleteAlert())
            askToDelete();
    });
    rebuildRows();
    refreshFooter();
}

void AIServiceManagementView::showEvent(QShowEvent* event)
{
    m_vm.appear();
    QWidget::showEvent(event);
}

void AIServiceManagementView::rebuildRows()
{
    clearLayout(m_rows);
    const QList<AIServiceProfile>& profiles = m_vm.profiles();
    m_area->setCurrentIndex(profiles.isEmpty() ? 0 : 1);
    for (const AIServiceProfile& profile : profiles) {
        ProfileRowView::Callbacks callbacks;
        callbacks.onSelect = [this, profile] { m_vm.select(profile); };
        callbacks.onEdit = [this, profile] { m_vm.editProfile(profile); };
        callbacks.onDelete = [this, profile] { m_vm.requestDelete(profile); };
        callbacks.onSetDefault = [this, profile] { m_vm.setDefault(profile); };
        m_rows->addWidget(new ProfileRowView(profile, m_vm.isSelected(profile), callbacks, m_rowHost));
    }
    m_rows->addStretch();
}

void AIServiceManagementView::refreshFooter()
{
    const QString notices = m_vm.keyStoreNotices().join(u'\n');
    m_keyStoreNotice->setVisible(!notices.isEmpty());
    m_keyStoreNotice->setText(notices);
    m_keyStoreNotice->setAccessibleName(notices);
    const bool selected = m_vm.selectedProfile().has_value();
    m_edit->setVisible(selected);
    m_test->setVisible(selected);
    m_duplicate->setVisible(selected);
    m_test->setEnabled(!m_vm.isTesting());
    m_test->setText(m_vm.isTesting() ? QStringLiteral("…") : QStringLiteral("⇆ ") + localized(u"测试连接"));
    m_resultRow->setVisible(m_vm.testResult().has_value());
    if (const auto& result = m_vm.testResult()) {
        m_resultText->setText(*result);
        m_resultText->setAccessibleName(*result);
    }
}

void AIServiceManagementView::openEditor(bool open)
{
    if (!open) {
        if (m_editor) {
            m_editor->hide();
            m_editor->deleteLater();
        }
        return;
    }
    if (m_editor)
        return;
    m_editor = new AIProfileEditView(
        m_vm.editingProfile(), [this](const AIServiceProfile& p) { m_vm.saveFromEditor(p); },
        [this] { m_vm.cancelEditor(); }, this);
    m_editor->setWindowModality(Qt::WindowModal);
    connect(m_editor, &QDialog::finished, &m_vm, [this] { m_vm.sheetDismissed(); });
    m_editor->open();
}

void AIServiceManagementView::askToDelete()
{
    if (m_deleteAlert)
        return;
    const auto message = m_vm.deleteMessage();
    auto* alert = new QMessageBox(QMessageBox::Warning, localized(u"确认删除"), message.value_or(QString()),
                                  QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("deleteAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(localized(u"取消"), QMessageBox::RejectRole);
    auto* remove = alert->addButton(localized(u"删除"), QMessageBox::DestructiveRole);
    connect(alert, &QMessageBox::buttonClicked, &m_vm, [this, remove](QAbstractButton* b) {
        if (b == remove)
            m_vm.confirmDelete();
        else
            m_vm.cancelDelete();
    });
    alert->setWindowModality(Qt::WindowModal);
    m_deleteAlert = alert;
    alert->open();
}

} // namespace tarno::ai
