#include "voice/TextInsertionService.h"

#include "platform/Characters.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "voice/QtClipboardAccess.h"
#include "voice/SyntheticKeyLedger.h"
#include "voice/X11PasteKeyPoster.h"

#include <QThread>
#include <QTimer>

namespace tarno::voice {
namespace {

constexpr auto kType = u"TextInsertionService";
constexpr int kSettleMs = 50;
constexpr int kRetrySettleMs = 30;
constexpr int kRetries = 3;
constexpr int kKeyDelayMs = 10;
constexpr int kBusyAfterPasteMs = 300;

QString separator()
{
    return QString(55, u'═');
}

QString length(const std::optional<QString>& text)
{
    return QString::number(text ? characterCount(*text) : 0);
}

} // namespace

struct TextInsertionService::Insertion
{
    int number = 0;
    QString text;
    Completion done;

    QString tag() const { return QStringLiteral("#") + QString::number(number); }
};

TextInsertionService::TextInsertionService(std::unique_ptr<ClipboardAccess> clipboard,
                                           std::unique_ptr<PasteKeyPoster> keys, QObject* parent)
    : QObject(parent), m_clipboard(std::move(clipboard)), m_keys(std::move(keys))
{
}

TextInsertionService::~TextInsertionService() = default;

TextInsertionService& TextInsertionService::shared()
{
    static auto* service =
        new TextInsertionService(std::make_unique<QtClipboardAccess>(),
                                 std::make_unique<X11PasteKeyPoster>(SyntheticKeyLedger::shared()));
    return *service;
}

int TextInsertionService::insertionCount() const
{
    const QMutexLocker lock(&m_lock);
    return m_insertionCount;
}

bool TextInsertionService::isInserting() const
{
    const QMutexLocker lock(&m_lock);
    return m_isInserting;
}

void TextInsertionService::report(const Completion& done, const Result<void>& outcome)
{
    if (!done)
        return;
    if (QThread::currentThread() == thread()) {
        done(outcome);
        return;
    }
    QMetaObject::invokeMethod(
        this, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
}

void TextInsertionService::insertText(const QString& text, Completion done)
{
    if (text.isEmpty()) {
        logLine(u"⚠️", kType, u"文本为空，跳过插入");
        report(done, Error{emptyText, QStringLiteral("文本为空，跳过插入")});
        return;
    }
    int number = 0;
    {
        const QMutexLocker lock(&m_lock);
        if (!m_isInserting) {
            m_isInserting = true;
            number = ++m_insertionCount;
        }
    }
    if (number == 0) {
        logLine(u"⚠️", kType, u"正在插入中，跳过本次请求");
        report(done, Error{busy, QStringLiteral("正在插入中，跳过本次请求")});
        return;
    }

    logText(separator());
    logLine(u"📝", kType, QStringLiteral("开始插入操作 #") + QString::number(number));
    logLine(u"📝", kType, QStringLiteral("要插入的文本: \"") + text + QStringLiteral("\""));
    logLine(u"📝", kType,
            QStringLiteral("文本长度: ") + QString::number(characterCount(text)) + QStringLiteral(" 字符"));
    logText(separator());

    auto insertion = std::make_shared<Insertion>();
    insertion->number = number;
    insertion->text = text;
    insertion->done = std::move(done);
    if (QThread::currentThread() == thread()) {
        pasteText(insertion);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, insertion] { pasteText(insertion); }, Qt::QueuedConnection);
}

void TextInsertionService::after(int ms, std::function<void()> step)
{
    QTimer::singleShot(platform::TimeScale::scaled(ms), this, std::move(step));
}

void TextInsertionService::pasteText(const std::shared_ptr<Insertion>& insertion)
{
    const QString tag = insertion->tag();
    const std::optional<QString> before = m_clipboard->text();
    logLine(u"📋", tag,
            QStringLiteral("操作前剪贴板: changeCount=") + QString::number(m_clipboard->changeCount()) +
                QStringLiteral(", 内容=") + length(before));
    m_clipboard->clear();
    after(kSettleMs, [this, insertion] { afterClear(insertion); });
}

void TextInsertionService::afterClear(const std::shared_ptr<Insertion>& insertion)
{
    const QString tag = insertion->tag();
    const std::optional<QString> cleared = m_clipboard->text();
    logLine(u"📋", tag,
            QStringLiteral("清空后剪贴板内容: ") +
                (cleared ? length(cleared) + QStringLiteral(" (异常!)") : QStringLiteral("nil (正确)")));
    if (!m_clipboard->setText(insertion->text))
        logLine(u"❌", tag, u"setString 返回 false!");
    after(kSettleMs, [this, insertion] { afterSet(insertion); });
}

void TextInsertionService::afterSet(const std::shared_ptr<Insertion>& insertion)
{
    const QString tag = insertion->tag();
    const int count = m_clipboard->changeCount();
    const std::optional<QString> current = m_clipboard->text();
    if (!current) {
        logLine(u"❌", tag, u"无法读取剪贴板内容!");
        report(insertion->done, Error{clipboardUnreadable, QStringLiteral("无法读取剪贴板内容!")});
        finishInsertion(insertion);
        return;
    }
    logLine(u"📋", tag,
            QStringLiteral("设置后剪贴板: changeCount=") + QString::number(count) +
                QStringLiteral(", 内容=") + length(current));
    if (*current == insertion->text) {
        logLine(u"✅", tag, u"剪贴板内容验证通过");
        after(kSettleMs, [this, insertion] { finalCheck(insertion); });
        return;
    }
    logLine(u"❌", tag, u"剪贴板内容不匹配!");
    logText(QStringLiteral("   预期: \"") + insertion->text + QStringLiteral("\""));
    logText(QStringLiteral("   实际: ") + length(current));
    logText(QStringLiteral("   这可能是因为其他程序修改了剪贴板!"));
    retry(insertion, 1);
}

void TextInsertionService::retry(const std::shared_ptr<Insertion>& insertion, int attempt)
{
    if (attempt > kRetries) {
        after(kSettleMs, [this, insertion] { finalCheck(insertion); });
        return;
    }
    const QString tag = insertion->tag();
    logLine(u"🔄", tag, QStringLiteral("重试 %1/%2...").arg(attempt).arg(kRetries));
    m_clipboard->clear();
    after(kRetrySettleMs, [this, insertion, attempt] {
        m_clipboard->setText(insertion->text);
        after(kRetrySettleMs, [this, insertion, attempt] {
            if (m_clipboard->text() == insertion->text) {
                logLine(u"✅", insertion->tag(), QStringLiteral("重试 %1 成功").arg(attempt));
                after(kSettleMs, [this, insertion] { finalCheck(insertion); });
                return;
            }
            retry(insertion, attempt + 1);
        });
    });
}

void TextInsertionService::finalCheck(const std::shared_ptr<Insertion>& insertion)
{
    const QString tag = insertion->tag();
    if (const std::optional<QString> current = m_clipboard->text()) {
        logLine(u"📋", tag, QStringLiteral("发送粘贴前最终验证: ") + length(current));
        if (*current != insertion->text)
            logLine(u"⚠️", tag, u"警告: 剪贴板在最终验证时内容不匹配!");
    }
    postCommandV(insertion);
}

void TextInsertionService::postCommandV(const std::shared_ptr<Insertion>& insertion)
{
    const QString tag = insertion->tag();
    logLine(u"⌨️", tag, u"发送 Cmd+V...");
    const Result<void> posted = m_keys->postPaste(platform::TimeScale::scaled(kKeyDelayMs));
    if (!posted)
        logLine(u"❌", kType, posted.error().message);
    else
        logLine(u"⌨️", tag, u"Cmd+V 已发送");
    report(insertion->done, posted);
    finishInsertion(insertion);
}

void TextInsertionService::finishInsertion(const std::shared_ptr<Insertion>& insertion)
{
    const int number = insertion->number;
    after(kBusyAfterPasteMs, [this, number] {
        {
            const QMutexLocker lock(&m_lock);
            m_isInserting = false;
        }
        logLine(u"✅", kType,
                QStringLiteral("插入操作 #") + QString::number(number) + QStringLiteral(" 完成"));
        logText(separator());
    });
}

} // namespace tarno::voice
