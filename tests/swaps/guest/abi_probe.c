/* Calls whose argument passing the calling-convention test reads back from
   the compiler's assembly. */
typedef unsigned int gu32;
typedef __builtin_va_list va_list;

gu32 take9(gu32, gu32, gu32, gu32, gu32, gu32, gu32, gu32, gu32);
float take_if(gu32, float);

gu32 call9(void) { return take9(0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109); }
float call_if(void) { return take_if(0x201, 2.5f); }

gu32 variadic(gu32 n, ...) {
  va_list ap;
  gu32 s = 0;
  __builtin_va_start(ap, n);
  for (gu32 i = 0; i < n; i++) s += __builtin_va_arg(ap, gu32);
  __builtin_va_end(ap);
  return s;
}
