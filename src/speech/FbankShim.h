#pragma once

// A flat C interface to the program's Kaldi-compatible filter bank: an opaque
// options object and plain functions, so callers need none of its types.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FbankOptions FbankOptions;

// Options with Kaldi's defaults (pre-emphasis 0.97, DC removal, FFT length
// rounded up to a power of two, mel band 20 Hz to Nyquist, power spectrum,
// log output, no energy, energy floor 0) and the given settings. A null
// window_type means "hamming". Returns null for settings no filter bank can
// have (or when memory runs out). The dither is kept but never applied, so
// equal samples always give equal features.
FbankOptions* fbank_options_create(int32_t sample_rate, int32_t mel_bins, const char* window_type,
                                   bool snip_edges, float frame_length_ms, float frame_shift_ms,
                                   float dither);
// Null is ignored.
void fbank_options_destroy(FbankOptions* options);

// Computes log mel energies of samples (scaled by 32768 first, as Kaldi reads
// 16-bit audio). On success (0) *out_matrix is a malloc'ed row-major matrix of
// *out_frames × *out_dim floats for fbank_free_features, or null with both
// counts 0 when the samples are too short for a frame. Returns −1 for bad
// arguments and −2 when memory runs out (the outs are then untouched).
int32_t fbank_compute(const FbankOptions* options, const float* samples, int32_t sample_count,
                      float** out_matrix, int32_t* out_frames, int32_t* out_dim);
// Null is ignored.
void fbank_free_features(float* matrix);

#ifdef __cplusplus
}
#endif
