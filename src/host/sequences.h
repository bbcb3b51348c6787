// Frame sequences from the GPU back-end's ring of recent presents: the record
// of what each ring slot holds, sequence folders ("seq_%d/" in the capture
// folder, one PNG per frame and an "indice.tsv") on a mark or at HM_SEQ_FRAME,
// and the HMSEQ1 film of 160 x 90 thumbnails at the path in HM_SEQ_AUTO.
// Only GPU presentation records presents; the software path records nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/guest.h"

inline constexpr int kSeqThumbW = 160, kSeqThumbH = 90;
inline constexpr size_t kSeqRecordBytes = 16 + (size_t)kSeqThumbW * kSeqThumbH * 3;
inline constexpr u32 kSeqAutoBlock = 400;

struct SeqRingEntry {
  u8 kind = 0;  // 'R' real, 'M' intermediate
  u8 suspended = 0;
  double ms = 0;
  u64 frame = 0;
};

// HM_SEQ_RING: default 360, at most 600, below 1 = 0 (everything off).
int seq_ring_length_from(const char* env);
// Every present: the target copied into the ring (intermediate = interpolated frame).
void seq_on_present(s32 target, bool intermediate);
// A sequence folder of all frames the ring still holds.
void seq_gravar(const char* label);
// The last min(n, ring length) presents into the HMSEQ1 file.
void seq_file_append(u32 n);
// At quit: the presents since the last full block into the HMSEQ1 file.
void seq_quit_tail();

// The 7 + 4 + 4 header bytes and one record of the HMSEQ1 file; the thumbnail
// by box averaging of RGBA bytes (at least 160 x 90).
std::vector<u8> seq_file_header();
void seq_thumbnail(const u32* rgba, int width, int height, u8* rgb_out);
std::vector<u8> seq_record(const SeqRingEntry& e, const u32* rgba, int width, int height);
// "%03u_%c_%07.2f.png"
std::string seq_frame_name(u32 position, char kind, double ms);

// Back to the start (tests): ring length and path from these values.
void seq_reset(int ring_length, const char* auto_path);
u64 seq_count();
