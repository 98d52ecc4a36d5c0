/*
 * Supplies what the video screens share in look and behaviour: tinted symbols from the resource
 * folder, labels, buttons, cards and a one-answer wrapper for a file panel. Palette colours are
 * read at the moment of the call, so a widget made earlier keeps its old colour until its maker
 * sets a new one. The functions keep no state between calls.
 */
#include "video/screens/VideoScreenStyle.h"

#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "video/DroppedFiles.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tarno::video {

QIcon videoSymbol(const QString& name, const QColor& color, int size)
{
    return symbolImageIcon(QStringLiteral(":/tarno/video/icons/") + name + QStringLiteral(".svg"), color, size);
}

QPixmap videoSymbolPixmap(const QString& name, const QColor& color, int size)
{
    return symbolImage(QStringLiteral(":/tarno/video/icons/") + name + QStringLiteral(".svg"), color, size);
}

QColor secondaryColor()
{
    return withOpacity(QApplication::palette().color(QPalette::WindowText), 0.55);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text, so text that happens to hold markup is not parsed first.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QPushButton* symbolButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(videoSymbol(symbol, QApplication::palette().color(QPalette::ButtonText)), text,
                                   parent);
    button->setAccessibleName(text);
    return button;
}

RoundedPanel* cardFrame(QWidget* parent)
{
    auto* panel = new RoundedPanel(withOpacity(QApplication::palette().color(QPalette::Mid), 0.18), 8, parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    return panel;
}

void setElidedMiddle(QLabel* label, const QString& text, int width)
{
    // The label then holds only the shortened text, so a new width needs another call with the
    // full text.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
    label->setToolTip(text);
    label->setAccessibleName(text);
}

void openSingleChoicePanel(QFileDialog* panel, std::function<void(std::optional<QUrl>)> chosen)
{
    // Shared by both handlers, so a rejection that follows a selection sends no second answer. A
    // selection that yields no URL also counts as answered, with nullopt.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(panel, &QFileDialog::filesSelected, panel,
                     [chosen, answered](const QStringList& files) {
                         const QList<QUrl> urls = fileUrls(files);
                         *answered = true;
                         chosen(urls.isEmpty() ? std::nullopt : std::optional<QUrl>(urls.first()));
                     });
    QObject::connect(panel, &QFileDialog::rejected, panel, [chosen, answered] {
        if (!*answered)
            chosen(std::nullopt);
    });
    panel->open();
}

} // namespace tarno::video
