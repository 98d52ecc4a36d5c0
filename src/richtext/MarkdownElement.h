#pragma once

#include "platform/TextRange.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace tarno::richtext {

// The kind of one parsed block, with the data only that kind carries.
class MarkdownElementType final
{
public:
    enum class Kind
    {
        heading,
        codeBlock,
        image,
        table,
        link,
        paragraph,
        bulletList,
        numberedList,
        checkboxList,
        blockquote,
        horizontalRule,
        latexBlock,
    };

    static MarkdownElementType heading(qint64 level);
    static MarkdownElementType codeBlock(std::optional<QString> language);
    static MarkdownElementType image(QString url, QString altText);
    static MarkdownElementType table(QStringList headers, QList<QStringList> rows);
    static MarkdownElementType link(QString text, QString url);
    static MarkdownElementType paragraph() { return MarkdownElementType(Kind::paragraph); }
    static MarkdownElementType bulletList() { return MarkdownElementType(Kind::bulletList); }
    static MarkdownElementType numberedList() { return MarkdownElementType(Kind::numberedList); }
    static MarkdownElementType checkboxList() { return MarkdownElementType(Kind::checkboxList); }
    static MarkdownElementType blockquote() { return MarkdownElementType(Kind::blockquote); }
    static MarkdownElementType horizontalRule() { return MarkdownElementType(Kind::horizontalRule); }
    static MarkdownElementType latexBlock() { return MarkdownElementType(Kind::latexBlock); }

    Kind kind() const { return m_kind; }

    // The accessors answer with empty values for kinds that do not carry them.
    qint64 level() const;
    std::optional<QString> language() const;
    QString url() const;
    QString altText() const;
    QStringList headers() const;
    QList<QStringList> rows() const;
    // The label of a link.
    QString text() const;

    friend bool operator==(const MarkdownElementType&, const MarkdownElementType&) = default;

private:
    struct Heading
    {
        qint64 level = 1;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct CodeBlock
    {
        std::optional<QString> language;
        friend bool operator==(const CodeBlock&, const CodeBlock&) = default;
    };
    struct Image
    {
        QString url;
        QString altText;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct Table
    {
        QStringList headers;
        QList<QStringList> rows;
        friend bool operator==(const Table&, const Table&) = default;
    };
    struct Link
    {
        QString text;
        QString url;
        friend bool operator==(const Link&, const Link&) = default;
    };
    using Payload = std::variant<std::monostate, Heading, CodeBlock, Image, Table, Link>;

    explicit MarkdownElementType(Kind kind, Payload payload = {})
        : m_kind(kind), m_payload(std::move(payload))
    {
    }

    Kind m_kind;
    Payload m_payload;
};

// One block of a parsed document. Only the three list kinds have children.
struct MarkdownElement
{
    MarkdownElementType type;
    QString content;
    std::optional<QList<MarkdownElement>> children;
};

// A half-open stretch [start, end) of UTF-16 positions in the parsed text.
using platform::TextRange;

class InlineFormatType final
{
public:
    enum class Kind
    {
        link,
        bold,
        italic,
        code,
        inlineLatex,
    };

    static InlineFormatType link(QString text, QString url);
    static InlineFormatType bold() { return InlineFormatType(Kind::bold); }
    static InlineFormatType italic() { return InlineFormatType(Kind::italic); }
    static InlineFormatType code() { return InlineFormatType(Kind::code); }
    static InlineFormatType inlineLatex() { return InlineFormatType(Kind::inlineLatex); }

    Kind kind() const { return m_kind; }
    // The label and target of a link; empty for the other kinds.
    const QString& text() const { return m_text; }
    const QString& url() const { return m_url; }

private:
    explicit InlineFormatType(Kind kind, QString text = {}, QString url = {})
        : m_kind(kind), m_text(std::move(text)), m_url(std::move(url))
    {
    }

    Kind m_kind;
    QString m_text;
    QString m_url;
};

// One formatted stretch: `range` covers the whole match, markers included;
// `text` is what lies inside the markers (a link's label).
struct InlineFormatSegment
{
    InlineFormatType type;
    QString text;
    TextRange range;
};

// Walks `text` through its segments in order of their start: each non-empty
// plain stretch between them, and each segment with its range clamped to the
// text and to the end of the one before.
void forEachRun(const QString& text, const QList<InlineFormatSegment>& segments,
                const std::function<void(const QString& plain)>& onPlain,
                const std::function<void(const InlineFormatSegment& segment, TextRange range)>& onSegment);

} // namespace tarno::richtext
