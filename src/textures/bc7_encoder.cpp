/*
 * Encodes 4 x 4 RGBA blocks into 16-byte BC7 blocks and sizes BC7 mip chains. Each block is first
 * encoded in mode 6, with one subset and all four channels. Only when that error exceeds a
 * threshold does bc7_encode_block try two-subset modes 1 and 3 for opaque blocks, or modes 5 and 7
 * for blocks with alpha, keeping whichever has the lowest error. Every subset goes through
 * bc7_fit_subset: endpoints come from the principal axis of its colours and are quantised with
 * p-bits, and each pixel's index is picked among nearby palette entries. One least-squares refit
 * of the endpoints follows, then a last pass that tries every p-bit choice. bc7_partition_search
 * ranks the 64 partitions so that only the best few are fitted.
 */
#include "textures/bc7_encoder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Bit k set puts pixel k (row-major) in subset 1, which is how bc7_encode_two_subsets and
// bc7_partition_search read these masks.
const uint16_t kBc7PartitionMasks[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};

// For each partition, the pixel that anchors subset 1; its index is written one bit shorter.
// Subset 0's anchor is always pixel 0.
const uint8_t kBc7Anchors2[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                  15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
                                  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
                                  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};

namespace {

// A block whose mode-6 squared error, summed over pixels and channels, is at most this skips the
// search for other modes.
constexpr uint32_t kErrorThreshold = 192;
constexpr int kPartitionCandidates = 2;
constexpr int kRefinePasses = 2;
constexpr int kMaxCandidates = 8;

// BC7 interpolation weights out of 64 for 2-, 3- and 4-bit indices. Each table is symmetric (w[top
// - i] = 64 - w[i]), which swap_endpoints relies on.
constexpr int kWeights2[4] = {0, 21, 43, 64};
constexpr int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const int* weights_for(int index_bits) {
  return index_bits == 2 ? kWeights2 : index_bits == 3 ? kWeights3 : kWeights4;
}

constexpr uint8_t kAllPixels[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Widens an n-bit code to 8 bits by repeating its top bits in the low ones. For example, n = 7 and
// code 85 give (85 << 1) | (85 >> 6) = 171.
int expand_code(int code, int n) { return n < 8 ? (code << (8 - n)) | (code >> (2 * n - 8)) : code; }

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
float clamp_255(float v) { return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v; }

// --- bit packing ---

struct BitWriter {
  uint8_t* out;
  int pos = 0;
  // Bits are ORed in from bit pos upward, least significant first, so out must be zeroed
  // beforehand; each encoder does that with memset.
  void put(uint32_t value, int bits) {
    for (int i = 0; i < bits; i++, pos++)
      if ((value >> i) & 1) out[pos >> 3] |= uint8_t(1u << (pos & 7));
  }
};

// --- subset fit ---

struct FitSetup {
  const uint8_t (*px)[4];
  const Bc7FitRequest* req;
  int code_bits;  // endpoint bits plus the p-bit
  const int* weights;
  int index_count;
};

// Pixels are reached through the request's pixel list, and first_channel offsets the channel, so 3
// selects alpha for mode 5.
int pixel_value(const FitSetup& s, int k, int c) { return s.px[s.req->pixel_ids[k]][s.req->first_channel + c]; }

struct Eval {
  uint8_t code0[4], code1[4];
  uint8_t index[16];
  uint32_t error;
};

// Quantises both float endpoints with the given p-bits and picks each pixel's index.
void evaluate(const FitSetup& s, const float e0f[4], const float e1f[4], int p0, int p1, Eval* ev) {
  const Bc7FitRequest& r = *s.req;
  int e0[4], e1[4], d[4];
  int dd = 0;
  for (int c = 0; c < r.channels; c++) {
    // When p is 0 or 1, the returned code carries the p-bit as its lowest bit.
    ev->code0[c] = uint8_t(bc7_quantize_endpoint(clamp_255(e0f[c]), r.endpoint_bits, p0));
    ev->code1[c] = uint8_t(bc7_quantize_endpoint(clamp_255(e1f[c]), r.endpoint_bits, p1));
    e0[c] = expand_code(ev->code0[c], s.code_bits);
    e1[c] = expand_code(ev->code1[c], s.code_bits);
    d[c] = e1[c] - e0[c];
    dd += d[c] * d[c];
  }
  int palette[16][4];
  for (int i = 0; i < s.index_count; i++)
    for (int c = 0; c < r.channels; c++)
      palette[i][c] = (e0[c] * (64 - s.weights[i]) + e1[c] * s.weights[i] + 32) >> 6;

  uint32_t total = 0;
  for (int k = 0; k < r.count; k++) {
    int lo = 0, hi = 1;
    // When both endpoints are equal (dd is 0), every palette entry is the same, so comparing
    // indices 0 and 1 keeps index 0.
    if (dd > 0) {
      int dot = 0;
      for (int c = 0; c < r.channels; c++) dot += (pixel_value(s, k, c) - e0[c]) * d[c];
      // The pixel's position along the endpoint line, scaled to 0..64 and rounded. For example,
      // dot = dd / 2 gives t = 32.
      int t = clamp_int((dot * 64 + dd / 2) / dd, 0, 64);
      int j = 0;
      while (j + 1 < s.index_count && s.weights[j + 1] <= t) j++;
      // Only the nearest weight and its two neighbours are scored exactly, because the palette is
      // rounded and a neighbour can come out slightly closer.
      int nearest = (j + 1 < s.index_count && s.weights[j + 1] - t < t - s.weights[j]) ? j + 1 : j;
      lo = nearest > 0 ? nearest - 1 : 0;
      hi = nearest + 1 < s.index_count ? nearest + 1 : nearest;
    }
    uint32_t best_err = UINT32_MAX;
    int best = lo;
    for (int i = lo; i <= hi; i++) {
      uint32_t err = 0;
      for (int c = 0; c < r.channels; c++) {
        int diff = pixel_value(s, k, c) - palette[i][c];
        err += uint32_t(diff * diff);
      }
      // The strict comparison keeps the lower index when errors tie.
      if (err < best_err) {
        best_err = err;
        best = i;
      }
    }
    ev->index[k] = uint8_t(best);
    total += best_err;
  }
  ev->error = total;
}

// Sum over channels of |expanded code - rounded value| for one endpoint and p-bit.
int pbit_cost(const FitSetup& s, const float e[4], int p) {
  int cost = 0;
  for (int c = 0; c < s.req->channels; c++) {
    float v = clamp_255(e[c]);
    // The cost measures how close each p-bit lets the quantised endpoint come to its own rounded
    // value, with no pixels evaluated.
    int rounded = int(std::floor(v + 0.5f));
    cost += std::abs(expand_code(bc7_quantize_endpoint(v, s.req->endpoint_bits, p), s.code_bits) - rounded);
  }
  return cost;
}

void keep_if_better(const Eval& ev, int channels, int count, Bc7FitResult* out) {
  // Ties keep the earlier result, so out must start with error UINT32_MAX, as bc7_fit_subset sets
  // it.
  if (ev.error >= out->error) return;
  std::memcpy(out->code0, ev.code0, size_t(channels));
  std::memcpy(out->code1, ev.code1, size_t(channels));
  std::memcpy(out->index, ev.index, size_t(count));
  out->error = ev.error;
}

// One refinement pass's evaluations: an estimated p-bit choice on early passes,
// every combination on the last.
void evaluate_pass(const FitSetup& s, const float e0[4], const float e1[4], bool last, Bc7FitResult* out) {
  const Bc7FitRequest& r = *s.req;
  Eval ev;
  auto run = [&](int p0, int p1) {
    evaluate(s, e0, e1, p0, p1, &ev);
    keep_if_better(ev, r.channels, r.count, out);
  };
  if (r.pbits == Bc7Pbits::kNone) {
    run(-1, -1);
  } else if (!last) {
    int c00 = pbit_cost(s, e0, 0), c01 = pbit_cost(s, e0, 1);
    int c10 = pbit_cost(s, e1, 0), c11 = pbit_cost(s, e1, 1);
    if (r.pbits == Bc7Pbits::kPerEndpoint) {
      // Per-endpoint p-bits are chosen one endpoint at a time. A shared p-bit takes the lower
      // summed cost, and a tie goes to 0.
      run(c01 < c00 ? 1 : 0, c11 < c10 ? 1 : 0);
    } else {
      int p = (c01 + c11 < c00 + c10) ? 1 : 0;
      run(p, p);
    }
  } else if (r.pbits == Bc7Pbits::kPerEndpoint) {
    // The last pass scores all four p-bit pairs instead of relying on the estimate.
    run(0, 0);
    run(1, 0);
    run(0, 1);
    run(1, 1);
  } else {
    run(0, 0);
    run(1, 1);
  }
}

// Least-squares endpoints for the kept indices; false when the system is singular.
bool refit_endpoints(const FitSetup& s, const Bc7FitResult& best, float e0[4], float e1[4]) {
  const Bc7FitRequest& r = *s.req;
  float a = 0, b = 0, cc = 0, x0[4] = {}, x1[4] = {};
  for (int k = 0; k < r.count; k++) {
    // u and v weight the two endpoints for the pixel's kept index; the sums form the 2 x 2 normal
    // equations [a cc; cc b], solved per channel.
    float v = float(s.weights[best.index[k]]) / 64.0f;
    float u = 1.0f - v;
    a += u * u;
    b += v * v;
    cc += v * u;
    for (int c = 0; c < r.channels; c++) {
      float p = float(pixel_value(s, k, c));
      x0[c] += u * p;
      x1[c] += v * p;
    }
  }
  float det = a * b - cc * cc;
  // The system is singular when every pixel uses the same weight, for example all index 0. The
  // caller then stops and keeps the previous pass's result.
  if (std::fabs(det) < 1e-6f) return false;
  for (int c = 0; c < r.channels; c++) {
    e0[c] = (b * x0[c] - cc * x1[c]) / det;
    e1[c] = (a * x1[c] - cc * x0[c]) / det;
  }
  return true;
}

// One power-iteration step: w = m v over n channels; returns the squared length of w.
float times_matrix(const float m[4][4], const float v[4], int n, float w[4]) {
  float len2 = 0;
  for (int i = 0; i < n; i++) {
    w[i] = 0;
    for (int j = 0; j < n; j++) w[i] += m[i][j] * v[j];
    len2 += w[i] * w[i];
  }
  return len2;
}

// The principal axis of the subset's colours by power iteration on its scatter matrix.
void principal_axis(const FitSetup& s, const float mean[4], float axis[4]) {
  const Bc7FitRequest& r = *s.req;
  const int n = r.channels;
  float scatter[4][4] = {};
  int mn[4] = {255, 255, 255, 255}, mx[4] = {0, 0, 0, 0};
  for (int k = 0; k < r.count; k++) {
    float dev[4];
    for (int c = 0; c < n; c++) {
      int v = pixel_value(s, k, c);
      dev[c] = float(v) - mean[c];
      if (v < mn[c]) mn[c] = v;
      if (v > mx[c]) mx[c] = v;
    }
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) scatter[i][j] += dev[i] * dev[j];
  }
  // The nudges keep the start vector non-zero for a perfectly flat block, and a little uneven
  // across channels.
  static constexpr float kNudge[4] = {0.001f, 0.002f, 0.003f, 0.004f};
  float v[4];
  // The start vector follows the per-channel ranges; ranges of 40, 0 and 10 start near (40, 0,
  // 10).
  for (int c = 0; c < n; c++) v[c] = float(mx[c] - mn[c]) + kNudge[c];
  for (int it = 0; it < 6; it++) {
    float w[4];
    float len = std::sqrt(times_matrix(scatter, v, n, w));
    // The loop stops early when the scatter maps the vector to almost nothing, as when all pixels
    // are equal.
    if (len < 1e-6f) break;
    for (int i = 0; i < n; i++) v[i] = w[i] / len;
  }
  float len2 = 0;
  for (int c = 0; c < n; c++) len2 += v[c] * v[c];
  float len = std::sqrt(len2);
  // A near-zero vector gives a zero axis. Both endpoints then start at the mean, since lo and hi
  // are both 0.
  for (int c = 0; c < n; c++) axis[c] = len > 1e-6f ? v[c] / len : 0.0f;
}

// --- modes ---

struct ModeInfo {
  int channels, endpoint_bits, index_bits;
  Bc7Pbits pbits;
};

// Channels, endpoint bits, index bits and p-bit kind of the two-subset modes used here; any mode
// other than 1 or 3 gets mode 7's values.
ModeInfo two_subset_mode(int mode) {
  if (mode == 1) return {3, 6, 3, Bc7Pbits::kShared};
  if (mode == 3) return {3, 7, 2, Bc7Pbits::kPerEndpoint};
  return {4, 5, 2, Bc7Pbits::kPerEndpoint};  // mode 7
}

void swap_endpoints(Bc7FitResult* f, int channels, int index_bits) {
  for (int c = 0; c < channels; c++) {
    uint8_t t = f->code0[c];
    f->code0[c] = f->code1[c];
    f->code1[c] = t;
  }
  const int top = (1 << index_bits) - 1;
  // Mirroring each index (i to top - i) while swapping the endpoints leaves every pixel's palette
  // colour unchanged, because the weights are symmetric.
  for (int k = 0; k < 16; k++) f->index[k] = uint8_t(top - f->index[k]);
}

// Swaps a fit's endpoints when the index at subset position k has its top bit set.
void apply_anchor(Bc7FitResult* f, int k, int channels, int index_bits) {
  // The anchor's index is stored without its top bit, so that bit must be 0. For example, a 4-bit
  // anchor index of 12 becomes 3 after the swap.
  if (f->index[k] >> (index_bits - 1)) swap_endpoints(f, channels, index_bits);
}

void fit(const uint8_t px[16][4], int first, const ModeInfo& m, const uint8_t* ids, int count, Bc7FitResult* out) {
  Bc7FitRequest req{first, m.channels, m.endpoint_bits, m.pbits, m.index_bits, ids, count};
  bc7_fit_subset(px, req, out);
}

}  // namespace

uint32_t bc7_encode_mode6(const uint8_t px[16][4], uint8_t out[16]) {
  Bc7FitResult f;
  fit(px, 0, {4, 7, 4, Bc7Pbits::kPerEndpoint}, kAllPixels, 16, &f);
  apply_anchor(&f, 0, 4, 4);
  std::memset(out, 0, 16);
  BitWriter w{out};
  // 1 << 6 in 7 bits writes six zero bits and then a one, which is the mode-6 prefix.
  w.put(1u << 6, 7);
  for (int c = 0; c < 4; c++) {
    // The fields take the upper 7 bits of each code, and the p-bits follow separately.
    w.put(f.code0[c] >> 1, 7);
    w.put(f.code1[c] >> 1, 7);
  }
  // evaluate applies one p-bit to every channel of an endpoint, so channel 0's low bit is that
  // endpoint's p-bit.
  w.put(f.code0[0] & 1, 1);
  w.put(f.code1[0] & 1, 1);
  for (int k = 0; k < 16; k++) w.put(f.index[k], k == 0 ? 3 : 4);
  return f.error;
}

namespace {

uint32_t encode_mode5(const uint8_t px[16][4], uint8_t out[16]) {
  Bc7FitResult colour, alpha;
  // Colour (3 channels, 7-bit endpoints) and alpha (channel 3, 8-bit endpoints) are fitted
  // separately, both with 2-bit indices and no p-bits.
  fit(px, 0, {3, 7, 2, Bc7Pbits::kNone}, kAllPixels, 16, &colour);
  fit(px, 3, {1, 8, 2, Bc7Pbits::kNone}, kAllPixels, 16, &alpha);
  apply_anchor(&colour, 0, 3, 2);
  apply_anchor(&alpha, 0, 1, 2);
  std::memset(out, 0, 16);
  BitWriter w{out};
  w.put(1u << 5, 6);
  // Rotation 0 leaves the channels in their places.
  w.put(0, 2);  // rotation
  for (int c = 0; c < 3; c++) {
    w.put(colour.code0[c], 7);
    w.put(colour.code1[c], 7);
  }
  w.put(alpha.code0[0], 8);
  w.put(alpha.code1[0], 8);
  for (int k = 0; k < 16; k++) w.put(colour.index[k], k == 0 ? 1 : 2);
  for (int k = 0; k < 16; k++) w.put(alpha.index[k], k == 0 ? 1 : 2);
  return colour.error + alpha.error;
}

// Covariance-based score of one partition (lower: the subsets lie closer to lines).
struct PartitionSums {
  int n = 0;
  int sum[4] = {};
  int prod[4][4] = {};
};

// The score is the trace minus the largest eigenvalue, that is, the scatter left over off each
// subset's principal axis.
float subset_score(const PartitionSums& s, int channels) {
  // A subset with fewer than 2 pixels has no scatter and scores 0.
  if (s.n < 2) return 0.0f;
  float m[4][4];
  float trace = 0;
  for (int i = 0; i < channels; i++)
    for (int j = 0; j < channels; j++) {
      // prod holds only its upper triangle (j >= i), so each read orders the pair. m is n times
      // the covariance.
      int a = i <= j ? i : j, b = i <= j ? j : i;
      m[i][j] = float(s.prod[a][b]) - float(s.sum[i]) * float(s.sum[j]) / float(s.n);
    }
  for (int i = 0; i < channels; i++) trace += m[i][i];
  float v[4] = {1, 1, 1, 1};
  float lambda = 0;
  // Four power-iteration steps; lambda approximates the largest eigenvalue.
  for (int it = 0; it < 4; it++) {
    float w[4];
    lambda = std::sqrt(times_matrix(m, v, channels, w));
    if (lambda < 1e-6f) {
      lambda = 0;
      break;
    }
    for (int i = 0; i < channels; i++) v[i] = w[i] / lambda;
  }
  return trace - lambda;
}

bool is_opaque(const uint8_t px[16][4]) {
  for (int k = 0; k < 16; k++)
    if (px[k][3] != 255) return false;
  return true;
}

}  // namespace

// Tries the codes c - 1 to c + 1 and keeps the one whose expansion is nearest the rounded input,
// taking the lower code on ties. For example, 7 bits with no p-bit and x = 128 gives c = 64; the
// candidates 63, 64 and 65 expand to 126, 129 and 131, so 64 is kept.
int bc7_quantize_endpoint(float x, int bits, int p) {
  const int m = (1 << bits) - 1;
  const int c = int(std::floor(x / 255.0f * float(m) + 0.5f));
  const int target = int(x + 0.5f);
  const int n = bits + (p >= 0 ? 1 : 0);
  int best = 0, best_diff = 1 << 30;
  for (int k = c - 1 < 0 ? 0 : c - 1; k <= (c + 1 > m ? m : c + 1); k++) {
    int full = p >= 0 ? k * 2 + p : k;
    int diff = std::abs(expand_code(full, n) - target);
    if (diff < best_diff) {
      best_diff = diff;
      best = full;
    }
  }
  return best;
}

void bc7_fit_subset(const uint8_t px[16][4], const Bc7FitRequest& req, Bc7FitResult* out) {
  // code_bits is one more than endpoint_bits when p-bits are present.
  FitSetup s{px, &req, req.endpoint_bits + (req.pbits == Bc7Pbits::kNone ? 0 : 1), weights_for(req.index_bits),
             1 << req.index_bits};
  const int n = req.channels;
  float mean[4] = {};
  for (int c = 0; c < n; c++) {
    float sum = 0;
    for (int k = 0; k < req.count; k++) sum += float(pixel_value(s, k, c));
    // Every caller passes at least one pixel, so the mean's division never uses a count of 0.
    mean[c] = sum / float(req.count);
  }
  float axis[4];
  principal_axis(s, mean, axis);
  float lo = 1e9f, hi = -1e9f;
  for (int k = 0; k < req.count; k++) {
    float proj = 0;
    for (int c = 0; c < n; c++) proj += (float(pixel_value(s, k, c)) - mean[c]) * axis[c];
    if (proj < lo) lo = proj;
    if (proj > hi) hi = proj;
  }
  // The initial endpoints sit at the two ends of the pixels' projections onto the axis.
  float e0[4], e1[4];
  for (int c = 0; c < n; c++) {
    e0[c] = mean[c] + lo * axis[c];
    e1[c] = mean[c] + hi * axis[c];
  }
  // Starting at the maximum ensures the first evaluation is always kept.
  out->error = UINT32_MAX;
  for (int pass = 0; pass < kRefinePasses; pass++) {
    const bool last = pass == kRefinePasses - 1;
    evaluate_pass(s, e0, e1, last, out);
    // A perfect fit, or the end of the last pass, stops the loop; otherwise the endpoints are
    // refitted to the indices kept so far.
    if (out->error == 0 || last) break;
    if (!refit_endpoints(s, *out, e0, e1)) break;
  }
}

void bc7_partition_search(const uint8_t px[16][4], int channels, int count, int* best) {
  PartitionSums total;
  total.n = 16;
  // The totals are summed once; each partition's subset-0 sums are then the totals minus subset
  // 1's, which saves a second pixel loop.
  for (int k = 0; k < 16; k++)
    for (int i = 0; i < channels; i++) {
      total.sum[i] += px[k][i];
      for (int j = i; j < channels; j++) total.prod[i][j] += px[k][i] * px[k][j];
    }
  float scores[kMaxCandidates];
  // count is clamped so it cannot run past the scores array.
  if (count > kMaxCandidates) count = kMaxCandidates;
  for (int c = 0; c < count; c++) {
    scores[c] = 1e30f;
    best[c] = 0;
  }
  for (int p = 0; p < 64; p++) {
    PartitionSums one, zero;
    for (int k = 0; k < 16; k++) {
      if (!((kBc7PartitionMasks[p] >> k) & 1)) continue;
      one.n++;
      for (int i = 0; i < channels; i++) {
        one.sum[i] += px[k][i];
        for (int j = i; j < channels; j++) one.prod[i][j] += px[k][i] * px[k][j];
      }
    }
    zero.n = total.n - one.n;
    for (int i = 0; i < channels; i++) {
      zero.sum[i] = total.sum[i] - one.sum[i];
      for (int j = i; j < channels; j++) zero.prod[i][j] = total.prod[i][j] - one.prod[i][j];
    }
    float score = subset_score(zero, channels) + subset_score(one, channels);
    // Inserts the score into a list kept sorted lowest first. On a tie the earlier partition stays
    // ahead.
    for (int c = 0; c < count; c++) {
      if (scores[c] > score) {
        for (int m = count - 1; m > c; m--) {
          scores[m] = scores[m - 1];
          best[m] = best[m - 1];
        }
        scores[c] = score;
        best[c] = p;
        break;
      }
    }
  }
}

uint32_t bc7_encode_two_subsets(const uint8_t px[16][4], int mode, int partition, uint8_t out[16]) {
  const uint16_t mask = kBc7PartitionMasks[partition];
  uint8_t ids[2][16], pos[16];
  int counts[2] = {0, 0};
  for (int k = 0; k < 16; k++) {
    int sub = (mask >> k) & 1;
    // pos[k] is pixel k's place within its subset, so its index is found at f[sub].index[pos[k]].
    pos[k] = uint8_t(counts[sub]);
    ids[sub][counts[sub]++] = uint8_t(k);
  }
  // A partition with an empty subset returns UINT32_MAX, which consider never keeps.
  if (counts[0] == 0 || counts[1] == 0) return UINT32_MAX;
  const ModeInfo m = two_subset_mode(mode);
  const int anchor = kBc7Anchors2[partition];
  Bc7FitResult f[2];
  fit(px, 0, m, ids[0], counts[0], &f[0]);
  fit(px, 0, m, ids[1], counts[1], &f[1]);
  apply_anchor(&f[0], 0, m.channels, m.index_bits);
  // Subset 1's anchor is pixel `anchor`, which sits at pos[anchor] within that subset.
  apply_anchor(&f[1], pos[anchor], m.channels, m.index_bits);

  std::memset(out, 0, 16);
  BitWriter w{out};
  // Writes the mode prefix: `mode` zero bits, then a one.
  w.put(1u << mode, mode + 1);
  w.put(uint32_t(partition), 6);
  // Modes 1, 3 and 7 all carry p-bits: the endpoint fields are the codes without them.
  for (int c = 0; c < m.channels; c++)
    for (int sub = 0; sub < 2; sub++) {
      w.put(f[sub].code0[c] >> 1, m.endpoint_bits);
      w.put(f[sub].code1[c] >> 1, m.endpoint_bits);
    }
  // In mode 1 both endpoints of a subset share one p-bit, so code0's low bit is enough.
  if (m.pbits == Bc7Pbits::kShared) {
    w.put(f[0].code0[0] & 1, 1);
    w.put(f[1].code0[0] & 1, 1);
  } else {
    for (int sub = 0; sub < 2; sub++) {
      w.put(f[sub].code0[0] & 1, 1);
      w.put(f[sub].code1[0] & 1, 1);
    }
  }
  for (int k = 0; k < 16; k++) {
    int sub = (mask >> k) & 1;
    bool anchor_pixel = k == 0 || k == anchor;
    // Pixel 0 and the subset-1 anchor are written one bit shorter, since their top bit is 0 after
    // apply_anchor.
    w.put(f[sub].index[pos[k]], m.index_bits - (anchor_pixel ? 1 : 0));
  }
  return f[0].error + f[1].error;
}

bool bc7_encode_block(const uint8_t px[16][4], uint8_t out[16], uint32_t* error) {
  // Mode 6 is always written first, and its error is the value the other modes must beat.
  uint32_t kept = bc7_encode_mode6(px, out);
  if (error) *error = kept;
  // false means the block was not searched any further.
  if (kept <= kErrorThreshold) return false;
  uint8_t trial[16];
  int parts[kPartitionCandidates];
  auto consider = [&](uint32_t err) {
    if (err < kept) {
      kept = err;
      std::memcpy(out, trial, 16);
    }
  };
  if (is_opaque(px)) {
    bc7_partition_search(px, 3, kPartitionCandidates, parts);
    // Opaque blocks stop trying partitions once the error falls to the threshold. The alpha path
    // below always tries every candidate.
    for (int c = 0; c < kPartitionCandidates && kept > kErrorThreshold; c++) {
      consider(bc7_encode_two_subsets(px, 1, parts[c], trial));
      consider(bc7_encode_two_subsets(px, 3, parts[c], trial));
    }
  } else {
    consider(encode_mode5(px, trial));
    bc7_partition_search(px, 4, kPartitionCandidates, parts);
    for (int c = 0; c < kPartitionCandidates; c++) consider(bc7_encode_two_subsets(px, 7, parts[c], trial));
  }
  if (error) *error = kept;
  return true;
}

size_t bc7_encode_image(const uint32_t* pixels, uint32_t width, uint32_t height, uint8_t* out) {
  if (width < 1 || height < 1) return 0;
  // Partial edge tiles repeat the last column or row. For example, with width 6, tile 1 reads
  // columns 4, 5, 5 and 5.
  const uint32_t tiles_x = (width + 3) / 4, tiles_y = (height + 3) / 4;
  size_t searched = 0;
  uint8_t block[16][4];
  for (uint32_t ty = 0; ty < tiles_y; ty++)
    for (uint32_t tx = 0; tx < tiles_x; tx++) {
      for (int k = 0; k < 16; k++) {
        uint32_t x = tx * 4 + uint32_t(k & 3), y = ty * 4 + uint32_t(k >> 2);
        if (x >= width) x = width - 1;
        if (y >= height) y = height - 1;
        uint32_t word = pixels[size_t(y) * width + x];
        // Byte c of each word, counted from the low byte, is channel c.
        for (int c = 0; c < 4; c++) block[k][c] = uint8_t(word >> (8 * c));
      }
      // out must hold tiles_x * tiles_y * 16 bytes. The count returned is the number of blocks
      // that went past mode 6.
      searched += bc7_encode_block(block, out + (size_t(ty) * tiles_x + tx) * 16) ? 1 : 0;
    }
  return searched;
}

// Partial tiles round up; for example, 6 x 6 takes 2 * 2 blocks of 16 bytes, 64 bytes in all.
uint64_t bc7_level_size(uint64_t width, uint64_t height) { return ((width + 3) / 4) * ((height + 3) / 4) * 16; }

// Each side halves with a floor of 1 until both are 1. For example, 8 x 4 gives 8 x 4 (32 bytes),
// 4 x 2, 2 x 1 and 1 x 1 (16 bytes each): 4 levels and 80 bytes in all.
uint64_t bc7_chain_size(uint64_t width, uint64_t height, uint32_t* levels) {
  uint64_t total = 0;
  uint32_t n = 0;
  for (;;) {
    total += bc7_level_size(width, height);
    n++;
    if (width <= 1 && height <= 1) break;
    width = width / 2 > 1 ? width / 2 : 1;
    height = height / 2 > 1 ? height / 2 : 1;
  }
  if (levels) *levels = n;
  return total;
}
