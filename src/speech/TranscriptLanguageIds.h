#pragma once

#include "preferences/TranscriptLanguage.h"

#include <cstdint>

namespace tarno::speech {

// The model's language input comes from voice::modelLanguageId.
using voice::modelLanguageId;
static_assert(modelLanguageId(voice::TranscriptLanguage::auto_) == 0);
static_assert(modelLanguageId(voice::TranscriptLanguage::yue) == 7);
static_assert(modelLanguageId(voice::TranscriptLanguage::nospeech) == 13);

// The model's text-normalisation input.
inline constexpr int32_t kTextNormalization = 14;

} // namespace tarno::speech
