/*
 * Stacks neighbouring feature frames into wider, fewer ones, and shifts and scales features by
 * vectors read from a text file. Stacking builds a new matrix, while normalisation works in place
 * and demands vectors as long as a row. Vectors made for stacked frames therefore fit only after
 * stacking: 80 values stacked 7 deep make rows of 560.
 */
#include "speech/FrameStacking.h"

#include "platform/Log.h"
#include "speech/SpeechErrors.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstring>

namespace tarno::speech {

FeatureMatrix applyLFR(const FeatureMatrix& features, int m, int n)
{
    // With no frames or an unusable m or n, the input comes back unstacked, at its old dimension.
    if (features.empty() || m < 1 || n < 1)
        return features;
    const int frames = features.frames;
    const int dim = features.dimension;
    // Rounding up keeps the trailing frames: 98 frames with n = 6 give 17.
    const int outFrames = static_cast<int>(std::ceil(static_cast<double>(frames) / n));
    const int leftPad = (m - 1) / 2;
    const int padded = frames + leftPad;
    // Padded frame p is input frame clamp(p − leftPad, 0, frames − 1).
    FeatureMatrix out(outFrames, m * dim);
    const std::size_t rowBytes = sizeof(float) * static_cast<std::size_t>(dim);
    for (int i = 0; i < outFrames; ++i) {
        float* dest = out.row(i);
        const int start = i * n;
        for (int k = 0; k < m; ++k) {
            // The two clamps replace a padded copy. With m = 7, n = 6 and 98 frames, output 0
            // takes inputs 0, 0, 0, 0, 1, 2, 3, and output 16 takes 93 to 97 and then 97 twice
            // more.
            const int p = std::min(start + k, padded - 1);
            const int source = std::max(p - leftPad, 0);
            std::memcpy(dest + static_cast<std::size_t>(k) * dim, features.row(source), rowBytes);
        }
    }
    return out;
}

namespace {

// Lines split at any line break, a CR LF pair counting as one.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 || u == 0x2029) {
            lines.append(current);
            current.clear();
            // Without this skip a CR LF pair would add an empty line, and a list placed on the
            // line after its tag would be missed.
            if (u == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else {
            current.append(c);
        }
    }
    lines.append(current);
    return lines;
}

std::vector<float> bracketedValues(const QString& line)
{
    std::vector<float> values;
    const qsizetype open = line.indexOf(u'[');
    if (open < 0)
        return values;
    const qsizetype close = line.indexOf(u']', open + 1);
    if (close < 0)
        return values;
    const QStringList pieces = line.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
    // The C locale fixes the decimal point, whatever the user's language settings are.
    const QLocale c = QLocale::c();
    for (const QString& piece : pieces) {
        bool ok = false;
        const float value = c.toFloat(piece, &ok);
        // Pieces that are no number are left out, which shortens the list and can surface later as
        // a dimension mismatch.
        if (ok)
            values.push_back(value);
    }
    return values;
}

} // namespace

// A list must open and close on one line. If a tag occurs again with a complete list, the later
// list replaces the earlier one.
Cmvn parseCMVNText(const QString& text)
{
    Cmvn cmvn;
    const QStringList lines = splitLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines.at(i).trimmed();
        const bool shift = trimmed.startsWith(u"<AddShift>");
        if (!shift && !trimmed.startsWith(u"<Rescale>"))
            continue;
        QString valueLine = trimmed;
        if (!trimmed.contains(u'[') && i + 1 < lines.size()) {
            // Moving i on consumes the next line, so it is not examined as a tag itself.
            ++i;
            valueLine = lines.at(i);
        }
        const qsizetype open = valueLine.indexOf(u'[');
        if (open < 0 || valueLine.indexOf(u']', open + 1) < 0)
            continue;
        (shift ? cmvn.shift : cmvn.scale) = bracketedValues(valueLine);
    }
    return cmvn;
}

Result<Cmvn> parseCMVNFile(const QString& path)
{
    const Result<QByteArray> bytes = readFileBytes(path);
    if (!bytes)
        return bytes.error();
    Cmvn cmvn = parseCMVNText(QString::fromUtf8(bytes.value()));
    // Both lists are required; one alone is an error.
    if (cmvn.shift.empty() || cmvn.scale.empty())
        return transcriptionFailed(QStringLiteral(u"解析 CMVN 文件失败或文件为空"));
    return cmvn;
}

void applyCMVN(FeatureMatrix& features, const Cmvn& cmvn)
{
    if (features.empty())
        return;
    const auto dim = static_cast<std::size_t>(features.dimension);
    // Both lengths are checked up front because the loop below indexes the two vectors by the
    // row's dimension.
    if (cmvn.shift.size() != dim || cmvn.scale.size() != dim) {
        logText(QStringLiteral(u"警告：CMVN 维度不匹配 (特征=%1, CMVN=%2)，跳过 CMVN")
                    .arg(dim)
                    .arg(cmvn.shift.size()));
        return;
    }
    const float* shift = cmvn.shift.data();
    const float* scale = cmvn.scale.data();
    for (int f = 0; f < features.frames; ++f) {
        float* row = features.row(f);
        for (std::size_t k = 0; k < dim; ++k)
            row[k] = (row[k] + shift[k]) * scale[k];
    }
}

} // namespace tarno::speech
