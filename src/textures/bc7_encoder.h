// BC7 encoder for replacement textures: modes 1, 3, 5, 6 and 7, mode 6 first and
// the partitioned modes only for blocks it fits badly. Keeps no state and
// allocates nothing, so any number of threads may encode at once; all float work
// is single precision in a fixed order, so every build gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Pixels are width x height words, rows top to bottom, bytes R, G, B, A in memory.
// Encodes one mip level into out (bc7_level_size bytes). Returns the number of
// blocks whose mode-6 fit was not good enough and went on to the other modes.
size_t bc7_encode_image(const uint32_t* pixels, uint32_t width, uint32_t height, uint8_t* out);

// One 4x4 block: 16 pixels of R, G, B, A in row order in, 16 bytes out, and
// optionally its squared error as a decoder will see it. Returns true when the
// block went past its mode-6 fit.
bool bc7_encode_block(const uint8_t px[16][4], uint8_t out[16], uint32_t* error = nullptr);

// ceil(width / 4) * ceil(height / 4) * 16 bytes, in 64 bits so no size wraps.
uint64_t bc7_level_size(uint64_t width, uint64_t height);

// Bytes of the whole chain down to 1 x 1 (level 0 first); its level count in levels.
uint64_t bc7_chain_size(uint64_t width, uint64_t height, uint32_t* levels);

// --- the inner steps, exposed for tests ---

enum class Bc7Pbits { kNone, kShared, kPerEndpoint };

struct Bc7FitRequest {
  int first_channel;  // 0 (R) or 3 (A)
  int channels;       // 1, 3 or 4
  int endpoint_bits;
  Bc7Pbits pbits;
  int index_bits;     // 2, 3 or 4
  const uint8_t* pixel_ids;  // the subset's pixel numbers, in order
  int count;
};

struct Bc7FitResult {
  // Per requested channel; with p-bits the code's lowest bit is the p-bit.
  uint8_t code0[4] = {};
  uint8_t code1[4] = {};
  uint8_t index[16] = {};  // in subset order
  uint32_t error = UINT32_MAX;
};

void bc7_fit_subset(const uint8_t px[16][4], const Bc7FitRequest& req, Bc7FitResult* out);
// One channel value in 0..255 to an endpoint code of bits bits (p < 0: no p-bit).
int bc7_quantize_endpoint(float x, int bits, int p);
// The best `count` two-subset partitions (ascending score) over 3 or 4 channels.
void bc7_partition_search(const uint8_t px[16][4], int channels, int count, int* best);
// Mode 6 over the whole block (the first try of every block): bits into out, returns the error.
uint32_t bc7_encode_mode6(const uint8_t px[16][4], uint8_t out[16]);
// Mode 1, 3 or 7 with a partition: block bits into out, returns the error.
uint32_t bc7_encode_two_subsets(const uint8_t px[16][4], int mode, int partition, uint8_t out[16]);

// The published two-subset partition masks (bit i: pixel i in subset 1) and
// the anchor pixel of subset 1.
extern const uint16_t kBc7PartitionMasks[64];
extern const uint8_t kBc7Anchors2[64];
