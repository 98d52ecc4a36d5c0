#include "ai/screens/AIProfileEditView.h"

#include "platform/screens/FlowLayout.h"
#include "ai/screens/ScreenParts.h"
#include "preferences/L10n.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace tarno::ai {
namespace {

using preferences::localized;

void setTextKeepingCursor(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

AIProfileEditView::AIProfileEditView(std::optional<AIServiceProfile> profile,
                                     std::function<void(const AIServiceProfile&)> onSave,
                                     std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), m_vm(std::move(profile)), m_onSave(std::move(onSave)), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("profileEditor"));
    setWindowTitle(m_vm.title());
    setMinimumSize(600, 500);
    auto* outer = new QVBoxLayout(this);
    auto* title = new QLabel(m_vm.title(), this);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600;"));
    outer->addWidget(title);

    auto* basics = new QGroupBox(localized(u"基本信息"), this);
    auto* basicsForm = new QFormLayout(basics);
    m_name = new QLineEdit(basics);
    m_name->setObjectName(QStringLiteral("profileNameField"));
    basicsForm->addRow(localized(u"服务名称"), m_name);
    m_protocol = new QComboBox(basics);
    m_protocol->setObjectName(QStringLiteral("protocolPicker"));
    for (const AIProtocolType type : allProtocolTypes)
        m_protocol->addItem(displayName(type), int(type));
    basicsForm->addRow(localized(u"协议类型"), m_protocol);
    basicsForm->addRow(captionLabel(localized(u"为这个服务配置起一个易于识别的名称"), basics));
    outer->addWidget(basics);

    auto* connection = new QGroupBox(localized(u"连接配置"), this);
    auto* form = new QFormLayout(connection);
    m_endpoint = new QLineEdit(connection);
    m_endpoint->setObjectName(QStringLiteral("endpointField"));
    m_endpoint->setPlaceholderText(QStringLiteral("https://api.example.com/v1"));
    m_endpointLine = new QWidget(connection);
    auto* endpointRow = new QHBoxLayout(m_endpointLine);
    endpointRow->setContentsMargins(0, 0, 0, 0);
    endpointRow->addWidget(m_endpoint);
    m_endpointValue = new QLabel(connection);
    m_endpointValue->setTextFormat(Qt::PlainText);
    m_endpointValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_endpointValue->setStyleSheet(QStringLiteral("color: palette(mid);"));
    endpointRow->addWidget(m_endpointValue);
    form->addRow(QStringLiteral("API Endpoint"), m_endpointLine);

    m_keyRow = new QWidget(connection);
    auto* keyColumn = new QVBoxLayout(m_keyRow);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    m_key = new QLineEdit(m_keyRow);
    m_key->setObjectName(QStringLiteral("apiKeyField"));
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setPlaceholderText(localized(u"输入您的 API Key"));
    keyColumn->addWidget(m_key);
    m_keyLink = new QPushButton(QStringLiteral("↗ ") + localized(u"申请API Key"), m_keyRow);
    m_keyLink->setFlat(true);
    m_keyLink->setStyleSheet(QStringLiteral("color: #0a84ff; text-align: left; font-size: 11px;"));
    keyColumn->addWidget(m_keyLink);
    form->addRow(QStringLiteral("API Key"), m_keyRow);

    m_modelField = new QLineEdit(connection);
    m_modelField->setObjectName(QStringLiteral("modelField"));
    m_modelField->setPlaceholderText(localized(u"选择或输入模型名称"));
    form->addRow(localized(u"默认模型"), m_modelField);

    m_chipBlock = new QWidget(connection);
    auto* chipColumn = new QVBoxLayout(m_chipBlock);
    chipColumn->setContentsMargins(0, 0, 0, 0);
    chipColumn->addWidget(captionLabel(localized(u"推荐模型"), m_chipBlock));
    // Long model names (Gemini's) wrap onto a second line rather than run
    // past the sheet's edge.
    auto* chipHost = new QWidget(m_chipBlock);
    chipHost->setObjectName(QStringLiteral("modelChips"));
    m_chips = new FlowLayout(8, chipHost);
    m_chips->setContentsMargins(0, 2, 0, 2);
    chipColumn->addWidget(chipHost);
    form->addRow(m_chipBlock);

    auto* timeoutBlock = new QWidget(connection);
    auto* timeoutColumn = new QVBoxLayout(timeoutBlock);
    timeoutColumn->setContentsMargins(0, 0, 0, 0);
    auto* timeoutLine = new QHBoxLayout;
    timeoutLine->addWidget(new QLabel(localized(u"超时时间"), timeoutBlock));
    timeoutLine->addStretch();
    m_timeoutValue = new QLabel(timeoutBlock);
    m_timeoutValue->setStyleSheet(QStringLiteral("color: palette(mid); font-family: monospace;"));
    timeoutLine->addWidget(m_timeoutValue);
    timeoutColumn->addLayout(timeoutLine);
    m_timeout = new QSlider(Qt::Horizontal, timeoutBlock);
    m_timeout->setObjectName(QStringLiteral("timeoutSlider"));
    m_timeout->setRange(4, 120); // half seconds: 2 to 60 s in steps of 0.5
    timeoutColumn->addWidget(m_timeout);
    form->addRow(timeoutBlock);
    m_connectionFooter = captionLabel(QString(), connection);
    form->addRow(m_connectionFooter);
    outer->addWidget(connection, 1);

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(localized(u"取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_save = buttons->addButton(localized(u"保存"), QDialogButtonBox::AcceptRole);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    outer->addWidget(buttons);

    connect(m_name, &QLineEdit::textEdited, &m_vm, &AIProfileEditViewModel::setName);
    connect(m_endpoint, &QLineEdit::textEdited, &m_vm, &AIProfileEditViewModel::setEndpoint);
    connect(m_key, &QLineEdit::textEdited, &m_vm, &AIProfileEditViewModel::setApiKey);
    connect(m_modelField, &QLineEdit::textEdited, &m_vm, &AIProfileEditViewModel::setDefaultModel);
    connect(m_protocol, &QComboBox::activated, this,
            [this](int index) { m_vm.setProtocolType(AIProtocolType(m_protocol->itemData(index).toInt())); });
    connect(m_timeout, &QSlider::valueChanged, this, [this](int halves) {
        if (std::abs(m_vm.timeout() * 2 - halves) >= 0.5)
            m_vm.setTimeout(halves / 2.0);
    });
    connect(m_keyLink, &QPushButton::clicked, this, [] {
        const QUrl page = AIProfileEditViewModel::dashScopeKeyPage();
        if (page.isValid() && page.scheme() == u"https")
            QDesktopServices::openUrl(page);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!m_vm.isSaveDisabled() && m_onSave)
            m_onSave(m_vm.save());
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(&m_vm, &AIProfileEditViewModel::changed, this, &AIProfileEditView::refresh);
    refresh();
}

void AIProfileEditView::showEvent(QShowEvent* event)
{
    m_vm.fillMissingDefaults();
    QDialog::showEvent(event);
}

void AIProfileEditView::reject()
{
    // Escape cancels through the callback; the presenter closes the sheet.
    if (m_onCancel)
        m_onCancel();
}

void AIProfileEditView::refresh()
{
    setTextKeepingCursor(m_name, m_vm.name());
    m_protocol->setCurrentIndex(m_protocol->findData(int(m_vm.protocolType())));
    const bool editable = m_vm.endpointEditable();
    m_endpoint->setVisible(editable);
    m_endpointValue->setVisible(!editable);
    m_endpointValue->setText(m_vm.endpointDisplay());
    setTextKeepingCursor(m_endpoint, m_vm.endpoint());
    m_keyRow->setVisible(m_vm.showsKeyField());
    m_keyLink->setVisible(m_vm.showsKeyPageLink());
    setTextKeepingCursor(m_key, m_vm.apiKey());
    setTextKeepingCursor(m_modelField, m_vm.defaultModel());

    clearLayout(m_chips);
    const QStringList models = m_vm.recommendedModels();
    m_chipBlock->setVisible(!models.isEmpty());
    for (const QString& model : models) {
        auto* chip = chipButton(model, model == m_vm.defaultModel(),
                                u"border-radius: 12px; padding: 6px 12px;", m_chips->parentWidget());
        connect(chip, &QPushButton::clicked, &m_vm, [this, model] { m_vm.setDefaultModel(model); });
        m_chips->addWidget(chip);
    }

    m_timeoutValue->setText(m_vm.timeoutText());
    const int halves = int(std::lround(std::clamp(m_vm.timeout(), 2.0, 60.0) * 2));
    if (m_timeout->value() != halves) {
        const QSignalBlocker block(m_timeout);
        m_timeout->setValue(halves);
    }
    m_connectionFooter->setText(m_vm.connectionFooter());
    m_save->setEnabled(!m_vm.isSaveDisabled());
}

} // namespace tarno::ai
