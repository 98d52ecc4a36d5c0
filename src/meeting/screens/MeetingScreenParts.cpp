#include "meeting/screens/MeetingScreenParts.h"

#include "platform/Characters.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace tarno::meeting {

namespace {
QPalette paletteOf(const QWidget* widget)
{
    return widget ? widget->palette() : QApplication::palette();
}
} // namespace

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont textFont(TextStyle style, const QWidget*)
{
    switch (style) {
    case TextStyle::title2:
        return systemFont(17);
    case TextStyle::headline:
        return systemFont(13, QFont::DemiBold);
    case TextStyle::body:
        return systemFont(13);
    case TextStyle::subheadline:
        return systemFont(11);
    case TextStyle::caption:
        return systemFont(10);
    }
    return systemFont(13);
}

QColor primaryColor(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::WindowText);
}

QColor secondaryColor(const QWidget* widget)
{
    return withOpacity(primaryColor(widget), 0.55);
}

QColor tertiaryColor(const QWidget* widget)
{
    return withOpacity(primaryColor(widget), 0.35);
}

QColor controlBackground(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::Button);
}

QColor textBackground(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::Base);
}

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColor(label, color);
    return label;
}

QLabel* symbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    label->setPixmap(symbolImage(QStringLiteral(":/tarno/meeting/icons/") + name + QStringLiteral(".svg"), color,
                                 size, ratio));
    label->setFixedSize(size, size);
    label->setObjectName(QStringLiteral("symbol:") + name);
    return label;
}

QWidget* symbolTextLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color,
                         QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(symbolLabel(symbol, color, QFontMetrics(font).height(), box));
    QLabel* label = plainLabel(text, font, color, box);
    label->setAccessibleName(text);
    row->addWidget(label);
    return box;
}

QPlainTextEdit* readOnlyText(const QString& text, const QFont& font, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setReadOnly(true);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setFont(font);
    edit->setPlainText(text);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // Grow with the text: the page around it scrolls.
    auto fit = [edit] {
        const int lines = int(edit->document()->documentLayout()->documentSize().height());
        edit->setFixedHeight(lines * QFontMetrics(edit->font()).lineSpacing() + 16);
    };
    QObject::connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, edit,
                     fit);
    fit();
    return edit;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, withOpacity(primaryColor(parent), 0.15));
    line->setPalette(p);
    return line;
}

QString displayText(const std::optional<QString>& optimized, const QString& transcript)
{
    return optimized ? *optimized : transcript;
}

qsizetype displayCharacterCount(const QString& text)
{
    QString kept = text;
    kept.remove(u' ');
    return characterCount(kept);
}

} // namespace tarno::meeting
