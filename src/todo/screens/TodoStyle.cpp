#include "todo/screens/TodoStyle.h"

#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "preferences/L10n.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace tarno::todo {

using preferences::localized;

QString todoSymbolPath(const QString& name)
{
    return QStringLiteral(":/tarno/todo/icons/") + name + QStringLiteral(".svg");
}

QLabel* todoSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolImage(todoSymbolPath(name), color, size, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    label->setObjectName(name);
    return label;
}

QLabel* todoTextLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
    // The palette, not a style sheet: boards and rows make many of these,
    // and each style sheet costs its widget a polish of its own.
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

QIcon todoSymbolIcon(const QString& name, const QColor& color, int size)
{
    return symbolImageIcon(todoSymbolPath(name), color, size);
}

QToolButton* todoSymbolButton(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    setSymbol(button, name, color, size);
    return button;
}

QToolButton* todoIconButton(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* button = new TodoPlainButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    setSymbol(button, name, color, size);
    return button;
}

namespace {

class TodoBadge final : public QLabel
{
public:
    TodoBadge(const QString& text, const QColor& fill, QWidget* parent) : QLabel(text, parent), m_fill(fill)
    {
        setContentsMargins(6, 2, 6, 2);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        {
            // Ended before the label paints its text over the wash.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(path, m_fill);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_fill;
};

} // namespace

QLabel* todoBadge(const QString& text, int pixelSize, const QColor& color, const QColor& fill, QWidget* parent)
{
    auto* badge = new TodoBadge(text, fill, parent);
    badge->setTextFormat(Qt::PlainText);
    QFont f = badge->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Medium);
    badge->setFont(f);
    QPalette palette = badge->palette();
    palette.setColor(QPalette::WindowText, color);
    badge->setPalette(palette);
    return badge;
}

QSize TodoPlainButton::sizeHint() const
{
    return icon().isNull() ? QSize(0, 0) : iconSize();
}

void TodoPlainButton::paintEvent(QPaintEvent*)
{
    if (icon().isNull())
        return;
    QPainter p(this);
    const QSize size = iconSize();
    const QRect at(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    icon().paint(&p, at, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void setSymbol(QToolButton* button, const QString& name, const QColor& color, int size)
{
    button->setIcon(symbolImageIcon(todoSymbolPath(name), color, size));
    button->setIconSize(QSize(size, size));
    button->setProperty("symbol", name);
}

QColor todoSecondaryColor(const QWidget* widget)
{
    QColor c = widget ? widget->palette().color(QPalette::WindowText) : QColor(Qt::black);
    c.setAlphaF(0.55);
    return c;
}

PriorityLook priorityLook(AITodoPriority priority)
{
    switch (priority) {
    case AITodoPriority::importantUrgent:
        return {QStringLiteral("exclamationmark.triangle.fill"), systemRed()};
    case AITodoPriority::importantNotUrgent:
        return {QStringLiteral("star.fill"), systemOrange()};
    case AITodoPriority::notImportantUrgent:
        return {QStringLiteral("clock.fill"), systemYellow()};
    case AITodoPriority::notImportantNotUrgent:
        break;
    }
    return {QStringLiteral("circle.fill"), systemGray()};
}

QString dragIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

TodoPanel::TodoPanel(QColor fill, double radius, QWidget* parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}

void TodoPanel::setFill(const QColor& fill)
{
    m_fill = fill;
    update();
}

void TodoPanel::setBorder(const QColor& color, double width, bool dashed)
{
    m_border = color;
    m_borderWidth = width;
    m_dashed = dashed;
    update();
}

void TodoPanel::setHighlight(const QColor& color)
{
    m_highlight = color;
    update();
}

void TodoPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath path;
    path.addRoundedRect(r, m_radius, m_radius);
    if (m_fill.alpha() > 0)
        p.fillPath(path, m_fill);
    if (m_border.isValid() && m_borderWidth > 0) {
        QPen pen(m_border, m_borderWidth);
        if (m_dashed) {
            pen.setDashPattern({5.0 / m_borderWidth, 3.0 / m_borderWidth});
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
        }
        p.setPen(pen);
        const double h = m_borderWidth / 2;
        p.drawRoundedRect(r.adjusted(h, h, -h, -h), m_radius, m_radius);
    }
    if (m_highlight.isValid()) {
        p.fillRect(r, withOpacity(m_highlight, 0.1));
        p.setPen(QPen(m_highlight, 2));
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), m_radius, m_radius);
    }
}

void openNewGroupDialog(QWidget* parent, std::function<void(const QString&)> create)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("newGroupDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(localized(u"新建分组"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(todoTextLabel(localized(u"新建分组"), 0, QFont::DemiBold, QColor(), dialog));
    layout->addWidget(todoTextLabel(localized(u"请输入新分组的名称"), 0, QFont::Normal, QColor(), dialog));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("newGroupName"));
    field->setPlaceholderText(localized(u"分组名称"));
    field->setAccessibleName(localized(u"分组名称"));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* cancel = buttons->addButton(localized(u"取消"), QDialogButtonBox::RejectRole);
    auto* ok = buttons->addButton(localized(u"创建"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("newGroupCancel"));
    ok->setObjectName(QStringLiteral("newGroupCreate"));
    layout->addWidget(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, field, create = std::move(create)] {
        const QString name = field->text();
        dialog->accept();
        if (!name.isEmpty())
            create(name);
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
    field->setFocus();
}

} // namespace tarno::todo
