// Builders of ISO 9660 directory bytes for the disc tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc.h"

struct RecordLayout {
  std::string ident;
  uint32_t first_sector = 0;
  uint32_t size = 0;
  bool is_dir = false;
  int rec_len = -1;    // override of the length byte
  int ident_len = -1;  // override of the identifier length byte
};

inline std::vector<uint8_t> make_record(const RecordLayout& r) {
  size_t n = r.ident.size();
  size_t len = 33 + n + (n % 2 == 0 ? 1 : 0);
  std::vector<uint8_t> b(len, 0);
  b[0] = uint8_t(r.rec_len >= 0 ? r.rec_len : int(len));
  for (int i = 0; i < 4; i++) {
    b[2 + i] = uint8_t(r.first_sector >> (8 * i));
    b[10 + i] = uint8_t(r.size >> (8 * i));
  }
  b[25] = r.is_dir ? 2 : 0;
  b[32] = uint8_t(r.ident_len >= 0 ? r.ident_len : int(n));
  for (size_t i = 0; i < n; i++) b[33 + i] = uint8_t(r.ident[i]);
  return b;
}

// Records packed so none crosses a sector; padded to whole sectors.
inline std::vector<uint8_t> make_directory(const std::vector<RecordLayout>& recs) {
  std::vector<uint8_t> dir;
  for (const RecordLayout& r : recs) {
    std::vector<uint8_t> b = make_record(r);
    size_t room = kSectorSize - dir.size() % kSectorSize;
    if (b.size() > room) dir.resize(dir.size() + room, 0);
    dir.insert(dir.end(), b.begin(), b.end());
  }
  dir.resize((dir.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
  return dir;
}
