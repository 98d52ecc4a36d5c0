/*
 * Turns a speech model's per-frame scores into token ids, and token ids into readable text, as two
 * separate steps. The tensor entry point first checks element type and shape, then bounds the
 * frame count, and only then hands the raw floats to the greedy decoder. Both steps drop unwanted
 * ids before collapsing repeats, so equal ids parted only by dropped ones merge into one.
 */
#include "speech/CtcDecoding.h"

#include "speech/OrtStatus.h"
#include "speech/SpeechErrors.h"

#include <algorithm>
#include <limits>

namespace tarno::speech {

// Best ids 5, 5, 0, 5, 7 lose the blank first, leaving 5, 5, 5, 7, and collapse to 5, 7. logits
// must hold at least frames × vocabulary floats.
std::vector<int64_t> greedyCtcDecode(const float* logits, int64_t frames, int64_t vocabulary)
{
    std::vector<int64_t> ids;
    for (int64_t t = 0; t < frames; ++t) {
        const float* row = logits + t * vocabulary;
        int64_t best = 0;
        float bestScore = -std::numeric_limits<float>::infinity();
        for (int64_t v = 0; v < vocabulary; ++v) {
            // Comparisons with NaN are false, so a row of nothing else leaves best at 0 and is
            // dropped as a blank.
            if (row[v] > bestScore) {
                bestScore = row[v];
                best = v;
            }
        }
        if (best != 0)
            ids.push_back(best);
    }
    return collapseRepeats(ids);
}

std::vector<int64_t> collapseRepeats(const std::vector<int64_t>& ids)
{
    std::vector<int64_t> out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i == 0 || ids[i] != ids[i - 1])
            out.push_back(ids[i]);
    }
    return out;
}

namespace {

bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString tokensToText(const std::vector<int64_t>& ids, const TokenTable& table)
{
    std::vector<int64_t> kept;
    for (const int64_t id : ids) {
        // Filtering has to come before the collapse: 9, 1, 9 becomes 9, 9 and then a single 9.
        if (id > 2)
            kept.push_back(id);
    }
    QString text;
    for (const int64_t id : collapseRepeats(kept)) {
        // An empty table has no text for any id.
        const std::optional<QString> piece = table.text(id);
        if (!piece)
            continue;
        if (piece->startsWith(u"<|") && piece->endsWith(u"|>"))
            continue;
        text += *piece;
    }
    text.replace(QChar(0x2581), QChar(u' '));
    // This is one pass from left to right, so a run of four spaces still leaves two.
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin)))
        ++begin;
    // The lower bound is the begin already moved, so text of spaces alone ends with begin == end
    // and gives an empty string.
    while (end > begin && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

Result<CtcOutput> decodeCTCOutput(OrtValue* logits, std::optional<int64_t> frameLimit, const ort::Api& api)
{
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (OrtStatus* status = api.GetTensorTypeAndShape(logits, &info))
        return transcriptionFailed(QStringLiteral(u"无法获取 CTC logits 张量信息: ") +
                                   takeStatusMessage(api, status));
    const TensorInfoGuard guard(api, info);

    int elementType = 0;
    if (OrtStatus* status = api.GetTensorElementType(info, &elementType))
        return transcriptionFailed(QStringLiteral(u"无法获取元素类型: ") + takeStatusMessage(api, status));
    // The data is read through a float pointer at the end, so another element type has to stop
    // here.
    if (elementType != ort::kElementFloat)
        return transcriptionFailed(QStringLiteral(u"CTC logits 应该是 FLOAT 类型，实际是: ") +
                                   QString::number(elementType));
    std::size_t dimensionCount = 0;
    if (OrtStatus* status = api.GetDimensionsCount(info, &dimensionCount))
        return transcriptionFailed(QStringLiteral(u"无法获取维度数量: ") + takeStatusMessage(api, status));
    std::vector<int64_t> dims(dimensionCount);
    if (OrtStatus* status = api.GetDimensions(info, dims.data(), dimensionCount))
        return transcriptionFailed(QStringLiteral(u"无法获取维度: ") + takeStatusMessage(api, status));
    // dims[0] to dims[2] are indexed below, so the rank must be settled first.
    if (dimensionCount != 3)
        return transcriptionFailed(QStringLiteral(u"CTC logits 应该是 3D 张量，实际维度: ") +
                                   QString::number(dimensionCount));

    const int64_t tensorFrames = std::max<int64_t>(dims[1], 0);
    // With 100 tensor frames a limit of 120 gives 100 and a limit of −1 gives 0, which keeps the
    // decoder inside the tensor.
    const int64_t frames = frameLimit ? std::clamp<int64_t>(*frameLimit, 0, tensorFrames) : tensorFrames;
    const int64_t vocabulary = std::max<int64_t>(dims[2], 0);

    void* data = nullptr;
    if (OrtStatus* status = api.GetTensorMutableData(logits, &data))
        return transcriptionFailed(QStringLiteral(u"无法获取 CTC logits 数据: ") +
                                   takeStatusMessage(api, status));
    // A null pointer is an error only when the shape promises values; for an empty tensor it means
    // a run without ids.
    if (!data) {
        if (dims[0] > 0 && frames > 0 && vocabulary > 0)
            return transcriptionFailed(QStringLiteral(u"CTC logits 数据为空"));
        return CtcOutput{{}, vocabulary};
    }
    if (dims[0] < 1)
        return CtcOutput{{}, vocabulary};
    return CtcOutput{greedyCtcDecode(static_cast<const float*>(data), frames, vocabulary), vocabulary};
}

} // namespace tarno::speech
