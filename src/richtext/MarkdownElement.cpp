#include "richtext/MarkdownElement.h"

namespace tarno::richtext {

MarkdownElementType MarkdownElementType::heading(qint64 level)
{
    return MarkdownElementType(Kind::heading, Heading{level});
}

MarkdownElementType MarkdownElementType::codeBlock(std::optional<QString> language)
{
    return MarkdownElementType(Kind::codeBlock, CodeBlock{std::move(language)});
}

MarkdownElementType MarkdownElementType::image(QString url, QString altText)
{
    return MarkdownElementType(Kind::image, Image{std::move(url), std::move(altText)});
}

MarkdownElementType MarkdownElementType::table(QStringList headers, QList<QStringList> rows)
{
    return MarkdownElementType(Kind::table, Table{std::move(headers), std::move(rows)});
}

MarkdownElementType MarkdownElementType::link(QString text, QString url)
{
    return MarkdownElementType(Kind::link, Link{std::move(text), std::move(url)});
}

qint64 MarkdownElementType::level() const
{
    const auto* heading = std::get_if<Heading>(&m_payload);
    return heading ? heading->level : 0;
}

std::optional<QString> MarkdownElementType::language() const
{
    const auto* block = std::get_if<CodeBlock>(&m_payload);
    return block ? block->language : std::nullopt;
}

QString MarkdownElementType::url() const
{
    if (const auto* image = std::get_if<Image>(&m_payload))
        return image->url;
    if (const auto* link = std::get_if<Link>(&m_payload))
        return link->url;
    return {};
}

QString MarkdownElementType::altText() const
{
    const auto* image = std::get_if<Image>(&m_payload);
    return image ? image->altText : QString();
}

QStringList MarkdownElementType::headers() const
{
    const auto* table = std::get_if<Table>(&m_payload);
    return table ? table->headers : QStringList();
}

QList<QStringList> MarkdownElementType::rows() const
{
    const auto* table = std::get_if<Table>(&m_payload);
    return table ? table->rows : QList<QStringList>();
}

QString MarkdownElementType::text() const
{
    const auto* link = std::get_if<Link>(&m_payload);
    return link ? link->text : QString();
}

InlineFormatType InlineFormatType::link(QString text, QString url)
{
    return InlineFormatType(Kind::link, std::move(text), std::move(url));
}

} // namespace tarno::richtext
