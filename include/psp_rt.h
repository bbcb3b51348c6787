/* psp_rt.h: the one header every translated guest module includes.
 *
 * Compiled in memory with "-w -nostdinc" and only this folder and the compiler's
 * own include folder, so it includes nothing and defines its own types. The
 * record layouts must stay identical to src/runtime/guest.h (a test compares them).
 * Any edit here makes every cached compiled module stale. */
#ifndef PSP_RT_H
#define PSP_RT_H

typedef unsigned char u8;
typedef signed char s8;
typedef unsigned short u16;
typedef short s16;
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

/* Guest register context, 856 bytes. */
typedef struct CpuContext {
  u32 gpr[32];
  u32 gen[4]; /* owned by generated code: hi, lo, FPU control word 31, interrupt-enable word */
  float fpr[32];
  float vfpu[128];
  u32 vfpu_ctrl[16]; /* 0 source prefix, 1 target prefix, 2 destination prefix, 3 condition bits */
  u8 *mem;           /* host address of guest address 0 */
} CpuContext;

typedef void (*GuestFn)(CpuContext *);
typedef struct FnEntry {
  u32 addr;
  GuestFn fn;
} FnEntry;
typedef struct ImportEntry {
  u32 stub;
  u32 nid;
  const char *lib;
  const char *name;
} ImportEntry;
typedef struct ExportEntry {
  u32 nid;
  u32 addr;
  const char *name;
} ExportEntry;

/* Names the runtime hands to the compiler. */
void psp_call(CpuContext *c, u32 target);
int psp_hook(CpuContext *c, u32 addr);
void psp_watch_hit(u32 fn, u32 old_value, u32 new_value);
void vfpu_exec(CpuContext *c, u32 insn);
void psp_break(CpuContext *c, u32 pc);
void psp_syscall(CpuContext *c, u32 pc, u32 code);
int __builtin_clz(u32 v);
u32 __builtin_bswap32(u32 v);
int isunordered(double a, double b);
double hm_nearbyint(double x);
float hm_sqrtf(float x);
double hm_floor(double x);
double hm_trunc(double x);
double hm_ceil(double x);
void psp_unimpl(CpuContext *c, u32 pc, u32 insn);
void hm_ftrace(u32 fn, CpuContext *c);
void hm_wlog(u32 a, u32 b, u32 d);

/* The PE target of the compiler treats names added from the host as DLL
 * imports: data must say so or relocation fails. */
#ifdef _WIN32
#define PSP_RT_DATA extern __declspec(dllimport)
#else
#define PSP_RT_DATA extern
#endif
PSP_RT_DATA u32 g_trace[1024];
PSP_RT_DATA u32 g_trace_i;
PSP_RT_DATA u32 g_watch;
PSP_RT_DATA u32 g_watch_val;
PSP_RT_DATA u8 *g_hookbm;
PSP_RT_DATA int g_hook_any;

/* Registers and guest memory, always through the context `c`. */
#define GPR(n) (c->gpr[n])
#define HI (c->gen[0])
#define LO (c->gen[1])
#define FCR31 (c->gen[2])
#define INTC (c->gen[3]) /* read by mfic, written by mtic */
#define FPR(n) (c->fpr[n])
#define FPRI(n) (*(u32 *)&c->fpr[n])
#define VPRI(n) (*(u32 *)&c->vfpu[n])
#define VCC (c->vfpu_ctrl[3])
#define HOST(a) (c->mem + ((u32)(a) & 0x3FFFFFFFu))
#define MU8(a) (*(u8 *)HOST(a))
#define MS8(a) (*(s8 *)HOST(a))
#define MU16(a) (*(u16 *)HOST(a))
#define MS16(a) (*(s16 *)HOST(a))
#define MU32(a) (*(u32 *)HOST(a))

/* Function entry, in this order: trace ring, watched word, hook, entry trace. */
#ifdef PSP_TRACE
#define PSP_ENTER_TRACE(a) g_trace[g_trace_i & 1023] = (a); g_trace_i++;
#else
#define PSP_ENTER_TRACE(a)
#endif
#ifdef PSP_WATCH
#define PSP_ENTER_WATCH(a) { u32 now_ = MU32(g_watch); if (now_ != g_watch_val) psp_watch_hit((a), g_watch_val, now_); }
#else
#define PSP_ENTER_WATCH(a)
#endif
#ifdef HM_FTRACE
#define PSP_ENTER_FTRACE(a) hm_ftrace((a), c);
#else
#define PSP_ENTER_FTRACE(a)
#endif
#define PSP_ENTER_HOOK(a) \
  if (g_hook_any && ((g_hookbm[((a) >> 5) & 0xFFFFFu] >> (((a) >> 2) & 7u)) & 1u) && psp_hook(c, (a))) return;
#define PSP_ENTER(a) PSP_ENTER_TRACE(a) PSP_ENTER_WATCH(a) PSP_ENTER_HOOK(a) PSP_ENTER_FTRACE(a)

/* Float to int by the guest FPU's rounding modes: 0 nearest (ties to even),
 * 1 toward zero, 2 up, 3 down. NaN and positive overflow give 0x7FFFFFFF,
 * negative overflow 0x80000000. */
static inline s32 f2i_(float v, int m) {
  double d = v, r;
  if (d != d) return 0x7FFFFFFF;
  switch (m & 3) {
    case 0: r = hm_nearbyint(d); break;
    case 1: r = hm_trunc(d); break;
    case 2: r = hm_ceil(d); break;
    default: r = hm_floor(d); break;
  }
  if (r >= 2147483648.0) return 0x7FFFFFFF;
  if (r <= -2147483648.0) return (s32)0x80000000u;
  return (s32)r;
}

/* Unaligned word access (little-endian): s is the address's low two bits. */
static inline u32 lwl_(u32 rt, u32 w, u32 s) { return (rt & (0x00FFFFFFu >> (s * 8))) | (w << ((3 - s) * 8)); }
static inline u32 lwr_(u32 rt, u32 w, u32 s) { return (rt & ~(0xFFFFFFFFu >> (s * 8))) | (w >> (s * 8)); }
static inline u32 swl_(u32 rt, u32 w, u32 s) { return (w & ~(0xFFFFFFFFu >> ((3 - s) * 8))) | (rt >> ((3 - s) * 8)); }
static inline u32 swr_(u32 rt, u32 w, u32 s) { return (w & (0x00FFFFFFu >> ((3 - s) * 8))) | (rt << (s * 8)); }

/* Division never traps on the host: by zero and INT_MIN / -1 give the guest CPU's values. */
static inline void div_(CpuContext *c, s32 a, s32 b) {
  if (b == 0) {
    LO = a < 0 ? 1u : 0xFFFFFFFFu;
    HI = (u32)a;
  } else if (b == -1 && a == (s32)0x80000000u) {
    LO = 0x80000000u;
    HI = 0;
  } else {
    LO = (u32)(a / b);
    HI = (u32)(a % b);
  }
}
static inline void divu_(CpuContext *c, u32 a, u32 b) {
  if (b == 0) {
    LO = 0xFFFFFFFFu;
    HI = a;
  } else {
    LO = a / b;
    HI = a % b;
  }
}
static inline void acc_add_(CpuContext *c, u64 p) {
  u64 acc = ((u64)HI << 32 | LO) + p;
  HI = (u32)(acc >> 32);
  LO = (u32)acc;
}

/* c.cond.s: cond bit 0 unordered, bit 1 equal, bit 2 less; the result goes to
 * FCR31 bit `bit` (23 for condition code 0, the handheld's only one). */
static inline void fcmp_(CpuContext *c, float a, float b, int cond, int bit) {
  int un = isunordered(a, b);
  int r = un ? (cond & 1) : (((cond & 2) && a == b) || ((cond & 4) && a < b));
  FCR31 = r ? (FCR31 | (1u << bit)) : (FCR31 & ~(1u << bit));
}

static inline u32 bitrev_(u32 v) {
  u32 r = 0;
  int i;
  for (i = 0; i < 32; i++) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}
static inline u32 clo_(u32 v) { return (u32)__builtin_clz(~v); }
static inline u32 ror_(u32 v, u32 n) { n &= 31; return n ? (v >> n) | (v << (32 - n)) : v; }

#endif
