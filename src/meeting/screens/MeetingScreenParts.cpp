#include "meeting/screens/MeetingScreenParts.h"

#include "meeting/RecordTexts.h"

#include "platform/Characters.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace tarno::meeting {

using preferences::localized;

namespace {
QPalette paletteOf(const QWidget* widget)
{
    return widget ? widget->palette() : QApplication::palette();
}
} // namespace

QColor controlBackground(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::Button);
}

QLabel* symbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    return symbolPathLabel(QStringLiteral(":/tarno/meeting/icons/") + name + QStringLiteral(".svg"), name, color, size,
                           parent);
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

QString clockText(double seconds)
{
    // An infinite length leaves no remainder (fmod gives NaN, which counts 0).
    const qint64 hours = RecordTexts::wholeUnits(seconds / 3600);
    const qint64 minutes = RecordTexts::wholeUnits(std::fmod(seconds, 3600) / 60);
    const qint64 secs = RecordTexts::wholeUnits(std::fmod(seconds, 60));
    if (hours < 1)
        return QString::asprintf("%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(secs));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                             static_cast<long long>(secs));
}

QString totalDurationText(double seconds)
{
    const qint64 hours = RecordTexts::wholeUnits(seconds / 3600);
    const qint64 minutes = RecordTexts::wholeUnits(std::fmod(seconds, 3600) / 60);
    if (hours < 1 && minutes < 1)
        return localized(u"0分钟");
    if (hours < 1)
        return QString::number(minutes) + localized(u"分钟");
    return QString::number(hours) + localized(u"小时") + QString::number(minutes) + localized(u"分钟");
}

RecordToggleButton::RecordToggleButton(QWidget* parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* face = new QHBoxLayout(this);
    face->setContentsMargins(24, 16, 24, 16);
    face->setSpacing(12);
    face->addStretch();
    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(32, 32);
    face->addWidget(m_symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = plainLabel(QString(), styleFont(TextStyle::headline), systemBlue(), this);
    m_line = plainLabel(QString(), styleFont(TextStyle::subheadline), secondaryColor(this), this);
    titles->addWidget(m_title);
    titles->addWidget(m_line);
    face->addLayout(titles);
    face->addStretch();
    for (QWidget* w : {static_cast<QWidget*>(m_symbol), static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_line)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RecordToggleButton::showState(bool running, const QString& title, const QString& line)
{
    const QColor colour = running ? systemRed() : systemBlue();
    const QString symbol = running ? QStringLiteral("stop.circle.fill") : QStringLiteral("record.circle.fill");
    m_symbol->setPixmap(symbolImage(QStringLiteral(":/tarno/meeting/icons/") + symbol + QStringLiteral(".svg"), colour,
                                    32, devicePixelRatioF()));
    m_symbol->setObjectName(QStringLiteral("symbol:") + symbol);
    m_title->setText(title);
    setLabelColor(m_title, colour);
    m_line->setText(line);
    QFont font = styleFont(TextStyle::subheadline);
    if (running) {
        // Digits of one width, so the time does not jitter.
        font.setStyleHint(QFont::Monospace);
        font.setFamilies({QStringLiteral("monospace")});
    }
    m_line->setFont(font);
    setAccessibleName(title);
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 2px solid %2; border-radius: 12px; }")
                      .arg(cssColor(withOpacity(colour, 0.1)), cssColor(colour)));
}

QPushButton* cancelButton(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(symbolImageIcon(QStringLiteral(":/tarno/meeting/icons/xmark.circle.svg"), color,
                                                   QFontMetrics(font).height()),
                                   localized(u"取消"), parent);
    button->setFont(font);
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, color);
    button->setPalette(p);
    button->setAccessibleName(localized(u"取消"));
    return button;
}

RoundedPanel* errorBanner(QWidget* parent, QLabel** text)
{
    auto* banner = new RoundedPanel(withOpacity(systemOrange(), 0.1), 8, parent);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    const QFont sub = styleFont(TextStyle::subheadline);
    row->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), systemOrange(), QFontMetrics(sub).height(),
                               banner),
                   0, Qt::AlignTop);
    *text = plainLabel(QString(), sub, secondaryColor(parent), banner);
    (*text)->setObjectName(QStringLiteral("error"));
    (*text)->setWordWrap(true);
    (*text)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(*text, 1);
    return banner;
}

QWidget* listHeader(const QString& title, QLabel** count, QWidget** total, QLabel** totalText, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(20, 16, 20, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* name = plainLabel(title, pixelFont(17, QFont::DemiBold), primaryColor(parent), header);
    name->setAccessibleName(title);
    titles->addWidget(name);
    *count = plainLabel(QString(), pixelFont(12), secondaryColor(parent), header);
    (*count)->setObjectName(QStringLiteral("count"));
    titles->addWidget(*count);
    head->addLayout(titles);
    head->addStretch();
    *total = new QWidget(header);
    auto* row = new QHBoxLayout(*total);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(symbolLabel(QStringLiteral("clock"), secondaryColor(parent), 12, *total));
    *totalText = plainLabel(QString(), pixelFont(12), secondaryColor(parent), *total);
    (*totalText)->setObjectName(QStringLiteral("total"));
    row->addWidget(*totalText);
    head->addWidget(*total);
    return header;
}

QWidget* emptyState(const QString& symbol, const QString& title, const QString& line, QWidget* parent)
{
    auto* empty = new QWidget(parent);
    auto* column = new QVBoxLayout(empty);
    column->addStretch();
    column->addWidget(symbolLabel(symbol, withOpacity(secondaryColor(parent), 0.5), 48, empty), 0, Qt::AlignHCenter);
    QLabel* heading = plainLabel(title, pixelFont(20, QFont::DemiBold), primaryColor(parent), empty);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setAccessibleName(title);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    QLabel* description = plainLabel(line, pixelFont(14), secondaryColor(parent), empty);
    description->setObjectName(QStringLiteral("emptyDescription"));
    description->setAccessibleName(line);
    column->addWidget(description, 0, Qt::AlignHCenter);
    column->addStretch();
    return empty;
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
