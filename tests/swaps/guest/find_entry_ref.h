/* The binary search both the duel-record and character-list modules carry:
   records sorted by a leading u16; the stride's low bit is dropped. Included
   by each module's reference program. */
__attribute__((noinline)) int ref_find_entry(unsigned key, const char *table, int count, int stride) {
  int lo = 0, hi = count - 1;
  stride &= ~1;
  key &= 0xFFFFu;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    unsigned k = *(const unsigned short *)(table + mid * stride);
    if (k == key) return mid;
    if (k < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}
