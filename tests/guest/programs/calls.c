/* Calls the translator must route: imports, function pointers, tail calls,
   thread entries handed to the system. */
typedef unsigned int gu32;

int sceIoOpen(const char *path, int flags, int mode);
int sceKernelCreateThread(const char *name, gu32 (*entry)(gu32, void *), int prio, int stack, int attr,
                          void *opt);
extern gu32 shared_counter; /* imported variable */

gu32 call_import(gu32 x) { return (gu32)sceIoOpen("disc0:/x.bin", (int)x, 0777) + 1u; }

static gu32 thread_body(gu32 args, void *argp) { return args * 3u + (gu32)argp; }

gu32 make_thread(gu32 prio) { return (gu32)sceKernelCreateThread("worker", thread_body, (int)prio, 0x1000, 0, 0); }

typedef gu32 (*op_fn)(gu32);
static gu32 op_double(gu32 x) { return x * 2u; }
static gu32 op_square(gu32 x) { return x * x; }
static gu32 op_negate(gu32 x) { return 0u - x; }
static op_fn const g_ops[] = {op_double, op_square, op_negate};

gu32 call_pointer(gu32 i, gu32 x) { return g_ops[i % 3u](x) + 1u; }

/* -O2 turns this into a jump through a register (a tail call). */
gu32 tail_pointer(op_fn f, gu32 x) { return f(x); }

gu32 pick_op(gu32 i) { return (gu32)g_ops[i % 3u]; }

/* Through a data word: the loader patches data, translated code keeps its immediates. */
static gu32 *volatile g_shared = &shared_counter;
gu32 read_shared(void) { return *g_shared + 5u; }
