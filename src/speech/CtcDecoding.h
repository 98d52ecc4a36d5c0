#pragma once

#include "platform/Result.h"
#include "speech/OrtApi.h"
#include "speech/TokenTable.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Greedy CTC decoding of the model's "ctc_logits" and the token ids' text.
namespace tarno::speech {

// The best id of each of `frames` rows of `vocabulary` scores (ties keep the
// lower id; rows of NaN or −inf give 0), blanks (0) dropped, then repeats
// collapsed: a, blank, a gives a.
std::vector<int64_t> greedyCtcDecode(const float* logits, int64_t frames, int64_t vocabulary);

// Each run of equal neighbours reduced to its first element.
std::vector<int64_t> collapseRepeats(const std::vector<int64_t>& ids);

// Ids above 2, repeats collapsed, special "<|…|>" tokens and ids without text
// skipped; U+2581 becomes a space, double spaces are halved once and the ends
// trimmed of spaces and tabs.
QString tokensToText(const std::vector<int64_t>& ids, const TokenTable& table);

// The decoded ids of one run and the size of the vocabulary they index (the
// logits' last dimension).
struct CtcOutput
{
    std::vector<int64_t> ids;
    int64_t vocabulary = 0;
};

// greedyCtcDecode over batch 0 of a float tensor [batch, frames, V]. A frame
// limit (from "encoder_out_lens") beyond the tensor's frames is held to them;
// a negative one decodes nothing.
Result<CtcOutput> decodeCTCOutput(OrtValue* logits, std::optional<int64_t> frameLimit, const ort::Api& api);

} // namespace tarno::speech
