#include "video/screens/ResultCard.h"

#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"
#include "video/screens/FrameThumbnail.h"
#include "video/screens/VideoScreenStyle.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace tarno::video {

using preferences::localized;

namespace {

// The whole file as UTF-8, or why it could not be read.
struct TranscriptRead
{
    std::optional<QString> text;
    QString error;
};

TranscriptRead readTranscript(const QUrl& url)
{
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, file.errorString()};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {std::nullopt, localized(u"不是 UTF-8 文本")};
    return {text, {}};
}

std::optional<QString> readUtf8(const QUrl& url)
{
    return readTranscript(url).text;
}

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

RoundedPanel* insetRow(QWidget* parent)
{
    auto* panel = new RoundedPanel(withOpacity(secondaryColor(), 0.12), 6, parent);
    return panel;
}

} // namespace

ResultCard::ResultCard(const std::optional<QImage>& firstFrameImage, const std::optional<QImage>& lastFrameImage,
                       const std::optional<QUrl>& audioURL, const std::optional<QUrl>& transcriptURL,
                       const QStringList& notes, QWidget* parent)
    : QWidget(parent), m_transcriptURL(transcriptURL)
{
    setObjectName(QStringLiteral("resultCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    RoundedPanel* card = cardFrame(this);
    outer->addWidget(card);
    auto* layout = static_cast<QVBoxLayout*>(card->layout());
    layout->setSpacing(16);

    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(videoSymbolPixmap(QStringLiteral("checkmark.circle.fill"), systemGreen(), 16));
    heading->addWidget(icon);
    auto* title = plainLabel(localized(u"处理完成"), card);
    title->setObjectName(QStringLiteral("resultTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(systemGreen())));
    heading->addWidget(title);
    heading->addStretch(1);
    layout->addLayout(heading);
    for (const QString& note : notes) {
        auto* line = plainLabel(localized(note), card);
        line->setObjectName(QStringLiteral("resultNote"));
        line->setAccessibleName(line->text());
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
        layout->addWidget(line);
    }

    if (firstFrameImage || lastFrameImage) {
        auto* frames = new QHBoxLayout;
        frames->setSpacing(16);
        if (firstFrameImage)
            frames->addWidget(new FrameThumbnail(*firstFrameImage, localized(u"第一帧"), card));
        if (lastFrameImage)
            frames->addWidget(new FrameThumbnail(*lastFrameImage, localized(u"最后一帧"), card));
        frames->addStretch(1);
        layout->addLayout(frames);
    }

    if (audioURL) {
        RoundedPanel* row = insetRow(card);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 8, 12, 8);
        rowLayout->setSpacing(8);
        auto* note = new QLabel(row);
        note->setPixmap(videoSymbolPixmap(QStringLiteral("music.note"), secondaryColor(), 18));
        rowLayout->addWidget(note);
        auto* name = plainLabel(QFileInfo(audioURL->toLocalFile()).fileName(), row);
        name->setObjectName(QStringLiteral("resultAudioName"));
        name->setAccessibleName(name->text());
        rowLayout->addWidget(name);
        rowLayout->addStretch(1);
        layout->addWidget(row);
    }

    if (transcriptURL) {
        RoundedPanel* box = insetRow(card);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(12, 8, 12, 8);
        boxLayout->setSpacing(8);
        auto* header = new QHBoxLayout;
        auto* bubble = new QLabel(box);
        bubble->setPixmap(videoSymbolPixmap(QStringLiteral("text.bubble"), secondaryColor(), 18));
        header->addWidget(bubble);
        auto* heading2 = plainLabel(localized(u"文本稿"), box);
        heading2->setFont(bold);
        header->addWidget(heading2);
        header->addStretch(1);
        auto* copy = symbolButton(QStringLiteral("doc.on.doc"), localized(u"复制"), box);
        copy->setObjectName(QStringLiteral("transcriptCopy"));
        copy->setFlat(true);
        connect(copy, &QPushButton::clicked, this, &ResultCard::copyTranscript);
        header->addWidget(copy);
        boxLayout->addLayout(header);

        m_transcriptPane = new QStackedWidget(box);
        m_transcriptStatus = plainLabel(localized(u"加载中..."), m_transcriptPane);
        m_transcriptStatus->setObjectName(QStringLiteral("transcriptLoading"));
        m_transcriptStatus->setContentsMargins(8, 8, 8, 8);
        m_transcriptStatus->setWordWrap(true);
        m_transcriptStatus->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
        m_transcriptPane->addWidget(m_transcriptStatus);
        m_transcriptView = new QPlainTextEdit(m_transcriptPane);
        m_transcriptView->setObjectName(QStringLiteral("transcriptText"));
        m_transcriptView->setAccessibleName(localized(u"文本稿"));
        m_transcriptView->setReadOnly(true);
        m_transcriptView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_transcriptPane->addWidget(m_transcriptView);
        m_transcriptPane->setMaximumHeight(100);
        boxLayout->addWidget(m_transcriptPane);
        m_expand = new QPushButton(localized(u"展开"), box);
        m_expand->setObjectName(QStringLiteral("transcriptExpand"));
        m_expand->setFlat(true);
        m_expand->hide();
        connect(m_expand, &QPushButton::clicked, this, [this] {
            m_showFullTranscript = !m_showFullTranscript;
            applyTranscriptHeight();
        });
        boxLayout->addWidget(m_expand, 0, Qt::AlignLeft);
        layout->addWidget(box);
        QTimer::singleShot(0, this, &ResultCard::loadTranscript);
    }
}

void ResultCard::loadTranscript()
{
    if (!m_transcriptURL)
        return;
    const TranscriptRead read = readTranscript(*m_transcriptURL);
    // The pane never keeps saying it loads once the read is over.
    if (!read.text) {
        m_transcriptStatus->setText(localized(u"无法读取文本稿: ") + read.error);
        m_transcriptStatus->setAccessibleName(m_transcriptStatus->text());
        return;
    }
    if (read.text->trimmed().isEmpty()) {
        m_transcriptStatus->setText(localized(u"未识别到语音内容"));
        m_transcriptStatus->setAccessibleName(m_transcriptStatus->text());
        return;
    }
    const std::optional<QString> text = read.text;
    m_transcriptText = *text;
    m_transcriptView->setPlainText(m_transcriptText);
    m_transcriptPane->setCurrentWidget(m_transcriptView);
    m_expand->setVisible(characterCount(m_transcriptText) > 200);
    applyTranscriptHeight();
}

QString ResultCard::transcriptStatus() const
{
    return m_transcriptStatus ? m_transcriptStatus->text() : QString();
}

void ResultCard::applyTranscriptHeight()
{
    const int limit = m_showFullTranscript ? 200 : 100;
    m_transcriptPane->setMaximumHeight(limit);
    m_transcriptPane->setMinimumHeight(std::min(limit, 60));
    m_expand->setText(m_showFullTranscript ? localized(u"收起") : localized(u"展开"));
}

void ResultCard::copyTranscript()
{
    if (!m_transcriptURL)
        return;
    const std::optional<QString> text = readUtf8(*m_transcriptURL);
    if (!text)
        return;
    QGuiApplication::clipboard()->setText(*text);
}

} // namespace tarno::video
