/* Guest test routines that are also compiled natively: the native test compares
   the translated guest code's results with the host's for the same inputs. */
#ifndef SHARED_C_H
#define SHARED_C_H

typedef unsigned int gu32;
typedef int gs32;

gu32 arith_mix(gu32 a, gu32 b);
gu32 arith_divmod(gs32 a, gs32 b);
gu32 arith_udivmod(gu32 a, gu32 b);
gu32 arith_mul64(gu32 a, gu32 b);
gu32 arith_bits(gu32 a, gu32 b);
gu32 switch_dense(gu32 k);
gu32 loop_sum(gu32 n);
gu32 recurse_fib(gu32 n);
gu32 memory_mix(gu32 seed);
gu32 float_mix(gu32 a_bits, gu32 b_bits);

#endif
