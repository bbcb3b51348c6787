// The game's fragment pipeline and the full-screen passes of the GPU back-ends.
// Written for the smallest HLSL compilers we meet (Wine's among them): no
// functions of our own, no loops, no ternaries, no unsigned literal suffixes;
// the few fixed-count sums are spelled out with guards.

// --- draws ---

cbuffer CB : register(b0) {
  float4 tenv;   // environment colour; w: width of the bound texture
  uint flags;    // 1 textured, 2 tcc, 4 doubling, 8 alpha test, 16 clear, 32 constant alpha, 64 atlas
  uint tfn;
  uint afunc;
  uint aref;
  uint amask;
  uint aover;    // low 4 bits: source adjustment, next 4: destination factor
  uint aconst;
  uint pad1;
  float2 texsz;  // texel space of the vertex u, v
  float2 fbsz;   // native size of the target
  float4 sfix;   // second constant colour; w: height of the bound texture
  float4 uvr;    // sprite texel rectangle
};

// One colour source and two samplers serve the draws and the full-screen
// passes alike: a draw binds its texture at t0 and its sampler at s0.
Texture2D NC : register(t0);
Texture2D<float> NZ : register(t1);
SamplerState SP : register(s0);
SamplerState SL : register(s1);

struct VsIn {
  float3 pos : POSITION;
  float3 uvq : TEXCOORD0;
  float4 col : COLOR0;
};

struct VsOut {
  float4 pos : SV_Position;
  float3 uvq : TEXCOORD0;
  float4 col : COLOR0;
  float z : TEXCOORD1;
};

struct PsOut {
  float4 c0 : SV_Target0;
  float4 c1 : SV_Target1;
  float depth : SV_Depth;
};

VsOut vs_main(VsIn i) {
  VsOut o;
  o.pos = float4(i.pos.x * 2.0 / fbsz.x - 1.0, 1.0 - i.pos.y * 2.0 / fbsz.y, 0.5, 1.0);
  o.uvq = float3(i.uvq.x * i.uvq.z, i.uvq.y * i.uvq.z, i.uvq.z);
  o.col = i.col;
  o.z = i.pos.z;
  return o;
}

PsOut ps_main(VsOut i) {
  float3 rgb = i.col.rgb;
  float a = i.col.a;
  float dfac = 1.0;
  if ((flags & 16) != 0) {
    rgb = i.col.rgb;
  } else {
    if ((flags & 1) != 0) {
      float2 uv = i.uvq.xy / i.uvq.z / texsz;
      if ((flags & 64) != 0) {
        float2 ins = min(0.5 / texsz, float2(1.5 / tenv.w, 1.5 / sfix.w));
        float2 lo = uvr.xy / texsz + ins;
        float2 hi = uvr.zw / texsz - ins;
        uv = clamp(uv, lo, max(hi, lo));
      }
      float4 t = NC.Sample(SP, uv);
      float3 vc = i.col.rgb;
      float va = i.col.a;
      bool tcc = (flags & 2) != 0;
      if (tfn == 0) {
        rgb = t.rgb * vc;
        if ((flags & 4) != 0) rgb = min(rgb * 2.0, 1.0);
        a = va;
        if (tcc) a = t.a * va;
      } else if (tfn == 1) {
        rgb = t.rgb;
        if (tcc) rgb = t.rgb * t.a + vc * (1.0 - t.a);
        a = va;
      } else if (tfn == 2) {
        rgb = vc * (1.0 - t.rgb) + tenv.rgb * t.rgb;
        a = va;
        if (tcc) a = t.a * va;
      } else if (tfn == 3) {
        rgb = t.rgb;
        a = va;
        if (tcc) a = t.a;
      } else {
        rgb = min(vc + t.rgb, 1.0);
        a = va;
        if (tcc) a = t.a * va;
      }
    }
    if ((flags & 8) != 0) {
      uint a8 = (uint)floor(a * 255.0 + 0.5);
      a8 = a8 & amask;
      bool ok = true;
      if (afunc == 0) ok = false;
      else if (afunc == 2) ok = a8 == aref;
      else if (afunc == 3) ok = a8 != aref;
      else if (afunc == 4) ok = a8 < aref;
      else if (afunc == 5) ok = a8 <= aref;
      else if (afunc == 6) ok = a8 > aref;
      else if (afunc == 7) ok = a8 >= aref;
#ifndef SEM_DESCARTE
      if (!ok) discard;
#endif
    }
    uint dst_adj = (aover >> 4) & 15;
    uint src_adj = aover & 15;
    float twice = min(1.0, 2.0 * a);
    float twice_inv = min(1.0, 2.0 * (1.0 - a));
    if (dst_adj == 1) dfac = twice;
    else if (dst_adj == 2) dfac = twice_inv;
    if (src_adj == 3) rgb = rgb * sfix.rgb;
    else if (src_adj == 4) rgb = rgb * twice;
    else if (src_adj == 5) rgb = rgb * twice_inv;
    else if (src_adj == 1) a = twice;
    else if (src_adj == 2) a = 1.0 - twice_inv;
    if ((flags & 32) != 0) a = aconst / 255.0;
  }
  PsOut o;
  o.c0 = float4(rgb, a);
  o.c1 = float4(0.0, 0.0, 0.0, dfac);
  o.depth = floor(clamp(i.z, 0.0, 65535.0)) / 65535.0;
  return o;
}

// --- full-screen passes ---

cbuffer C2 : register(b0) {
  float4 p0;
  float4 p1;
  float4 p2;
  float4 p3;
};

struct FullOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
};

FullOut vs_full(uint id : SV_VertexID) {
  FullOut o;
  float u = (float)((id & 1) * 2);
  float v = (float)(id & 2);
  o.uv = float2(u, v);
  o.pos = float4(2.0 * u - 1.0, 1.0 - 2.0 * v, 0.5, 1.0);
  return o;
}

struct ResyncOut {
  float4 c : SV_Target0;
  float depth : SV_Depth;
};

ResyncOut ps_resync(FullOut i) {
  uint n = (uint)p0.x;
  uint x = (uint)i.pos.x;
  uint y = (uint)i.pos.y;
  uint sx = x / n;
  uint sy = y / n;
  ResyncOut o;
  o.c = NC.Load(int3(sx, sy, 0));
  o.depth = NZ.Load(int3(sx, sy, 0));
  return o;
}

// p0 = (N, source width, source height): a box reaching past the source
// repeats its last column and row, as a smaller target has no more pixels.
float4 ps_down(FullOut i) : SV_Target0 {
  uint n = clamp((uint)p0.x, 1, 8);
  uint lx = (uint)p0.y - 1;
  uint ly = (uint)p0.z - 1;
  uint bx = (uint)i.pos.x * n;
  uint by = (uint)i.pos.y * n;
  uint2 last = uint2(lx, ly);
  uint2 b = uint2(bx, by);
  // ck: the box corner moved by k on both axes, kept inside the source
  uint2 c0 = min(b, last);
  uint2 c1 = min(b + 1, last);
  uint2 c2 = min(b + 2, last);
  uint2 c3 = min(b + 3, last);
  uint2 c4 = min(b + 4, last);
  uint2 c5 = min(b + 5, last);
  uint2 c6 = min(b + 6, last);
  uint2 c7 = min(b + 7, last);
  float4 s = float4(0.0, 0.0, 0.0, 0.0);
  s += NC.Load(int3(c0.x, c0.y, 0));
  if (n > 1) s += NC.Load(int3(c1.x, c0.y, 0));
  if (n > 2) s += NC.Load(int3(c2.x, c0.y, 0));
  if (n > 3) s += NC.Load(int3(c3.x, c0.y, 0));
  if (n > 4) s += NC.Load(int3(c4.x, c0.y, 0));
  if (n > 5) s += NC.Load(int3(c5.x, c0.y, 0));
  if (n > 6) s += NC.Load(int3(c6.x, c0.y, 0));
  if (n > 7) s += NC.Load(int3(c7.x, c0.y, 0));
  if (n > 1) s += NC.Load(int3(c0.x, c1.y, 0));
  if (n > 1) s += NC.Load(int3(c1.x, c1.y, 0));
  if (n > 2) s += NC.Load(int3(c2.x, c1.y, 0));
  if (n > 3) s += NC.Load(int3(c3.x, c1.y, 0));
  if (n > 4) s += NC.Load(int3(c4.x, c1.y, 0));
  if (n > 5) s += NC.Load(int3(c5.x, c1.y, 0));
  if (n > 6) s += NC.Load(int3(c6.x, c1.y, 0));
  if (n > 7) s += NC.Load(int3(c7.x, c1.y, 0));
  if (n > 2) s += NC.Load(int3(c0.x, c2.y, 0));
  if (n > 2) s += NC.Load(int3(c1.x, c2.y, 0));
  if (n > 2) s += NC.Load(int3(c2.x, c2.y, 0));
  if (n > 3) s += NC.Load(int3(c3.x, c2.y, 0));
  if (n > 4) s += NC.Load(int3(c4.x, c2.y, 0));
  if (n > 5) s += NC.Load(int3(c5.x, c2.y, 0));
  if (n > 6) s += NC.Load(int3(c6.x, c2.y, 0));
  if (n > 7) s += NC.Load(int3(c7.x, c2.y, 0));
  if (n > 3) s += NC.Load(int3(c0.x, c3.y, 0));
  if (n > 3) s += NC.Load(int3(c1.x, c3.y, 0));
  if (n > 3) s += NC.Load(int3(c2.x, c3.y, 0));
  if (n > 3) s += NC.Load(int3(c3.x, c3.y, 0));
  if (n > 4) s += NC.Load(int3(c4.x, c3.y, 0));
  if (n > 5) s += NC.Load(int3(c5.x, c3.y, 0));
  if (n > 6) s += NC.Load(int3(c6.x, c3.y, 0));
  if (n > 7) s += NC.Load(int3(c7.x, c3.y, 0));
  if (n > 4) s += NC.Load(int3(c0.x, c4.y, 0));
  if (n > 4) s += NC.Load(int3(c1.x, c4.y, 0));
  if (n > 4) s += NC.Load(int3(c2.x, c4.y, 0));
  if (n > 4) s += NC.Load(int3(c3.x, c4.y, 0));
  if (n > 4) s += NC.Load(int3(c4.x, c4.y, 0));
  if (n > 5) s += NC.Load(int3(c5.x, c4.y, 0));
  if (n > 6) s += NC.Load(int3(c6.x, c4.y, 0));
  if (n > 7) s += NC.Load(int3(c7.x, c4.y, 0));
  if (n > 5) s += NC.Load(int3(c0.x, c5.y, 0));
  if (n > 5) s += NC.Load(int3(c1.x, c5.y, 0));
  if (n > 5) s += NC.Load(int3(c2.x, c5.y, 0));
  if (n > 5) s += NC.Load(int3(c3.x, c5.y, 0));
  if (n > 5) s += NC.Load(int3(c4.x, c5.y, 0));
  if (n > 5) s += NC.Load(int3(c5.x, c5.y, 0));
  if (n > 6) s += NC.Load(int3(c6.x, c5.y, 0));
  if (n > 7) s += NC.Load(int3(c7.x, c5.y, 0));
  if (n > 6) s += NC.Load(int3(c0.x, c6.y, 0));
  if (n > 6) s += NC.Load(int3(c1.x, c6.y, 0));
  if (n > 6) s += NC.Load(int3(c2.x, c6.y, 0));
  if (n > 6) s += NC.Load(int3(c3.x, c6.y, 0));
  if (n > 6) s += NC.Load(int3(c4.x, c6.y, 0));
  if (n > 6) s += NC.Load(int3(c5.x, c6.y, 0));
  if (n > 6) s += NC.Load(int3(c6.x, c6.y, 0));
  if (n > 7) s += NC.Load(int3(c7.x, c6.y, 0));
  if (n > 7) s += NC.Load(int3(c0.x, c7.y, 0));
  if (n > 7) s += NC.Load(int3(c1.x, c7.y, 0));
  if (n > 7) s += NC.Load(int3(c2.x, c7.y, 0));
  if (n > 7) s += NC.Load(int3(c3.x, c7.y, 0));
  if (n > 7) s += NC.Load(int3(c4.x, c7.y, 0));
  if (n > 7) s += NC.Load(int3(c5.x, c7.y, 0));
  if (n > 7) s += NC.Load(int3(c6.x, c7.y, 0));
  if (n > 7) s += NC.Load(int3(c7.x, c7.y, 0));
  return s / (float)(n * n);
}

float4 ps_present(FullOut i) : SV_Target0 {
  float2 src = p0.zw;
  float k = p0.y;
  float2 uv = i.uv;
  float4 c = float4(0.0, 0.0, 0.0, 1.0);
  if (p0.x == 0.0) {
    c = NC.Sample(SP, uv);
  } else if (p0.x == 2.0) {
    c = NC.Sample(SL, uv);
  } else if (p0.x == 3.0) {
    uint n = (uint)k;
    if ((float)n < k) n = n + 1;
    n = clamp(n, 2, 8);
    float nf = (float)n;
    float2 step_uv = k / src;
    float4 s = float4(0.0, 0.0, 0.0, 0.0);
      s += NC.Sample(SL, uv + (float2(0.5, 0.5) / nf - 0.5) * step_uv);
      if (n > 1) s += NC.Sample(SL, uv + (float2(1.5, 0.5) / nf - 0.5) * step_uv);
      if (n > 2) s += NC.Sample(SL, uv + (float2(2.5, 0.5) / nf - 0.5) * step_uv);
      if (n > 3) s += NC.Sample(SL, uv + (float2(3.5, 0.5) / nf - 0.5) * step_uv);
      if (n > 4) s += NC.Sample(SL, uv + (float2(4.5, 0.5) / nf - 0.5) * step_uv);
      if (n > 5) s += NC.Sample(SL, uv + (float2(5.5, 0.5) / nf - 0.5) * step_uv);
      if (n > 6) s += NC.Sample(SL, uv + (float2(6.5, 0.5) / nf - 0.5) * step_uv);
      if (n > 7) s += NC.Sample(SL, uv + (float2(7.5, 0.5) / nf - 0.5) * step_uv);
      if (n > 1) s += NC.Sample(SL, uv + (float2(0.5, 1.5) / nf - 0.5) * step_uv);
      if (n > 1 && n > 1) s += NC.Sample(SL, uv + (float2(1.5, 1.5) / nf - 0.5) * step_uv);
      if (n > 2 && n > 1) s += NC.Sample(SL, uv + (float2(2.5, 1.5) / nf - 0.5) * step_uv);
      if (n > 3 && n > 1) s += NC.Sample(SL, uv + (float2(3.5, 1.5) / nf - 0.5) * step_uv);
      if (n > 4 && n > 1) s += NC.Sample(SL, uv + (float2(4.5, 1.5) / nf - 0.5) * step_uv);
      if (n > 5 && n > 1) s += NC.Sample(SL, uv + (float2(5.5, 1.5) / nf - 0.5) * step_uv);
      if (n > 6 && n > 1) s += NC.Sample(SL, uv + (float2(6.5, 1.5) / nf - 0.5) * step_uv);
      if (n > 7 && n > 1) s += NC.Sample(SL, uv + (float2(7.5, 1.5) / nf - 0.5) * step_uv);
      if (n > 2) s += NC.Sample(SL, uv + (float2(0.5, 2.5) / nf - 0.5) * step_uv);
      if (n > 1 && n > 2) s += NC.Sample(SL, uv + (float2(1.5, 2.5) / nf - 0.5) * step_uv);
      if (n > 2 && n > 2) s += NC.Sample(SL, uv + (float2(2.5, 2.5) / nf - 0.5) * step_uv);
      if (n > 3 && n > 2) s += NC.Sample(SL, uv + (float2(3.5, 2.5) / nf - 0.5) * step_uv);
      if (n > 4 && n > 2) s += NC.Sample(SL, uv + (float2(4.5, 2.5) / nf - 0.5) * step_uv);
      if (n > 5 && n > 2) s += NC.Sample(SL, uv + (float2(5.5, 2.5) / nf - 0.5) * step_uv);
      if (n > 6 && n > 2) s += NC.Sample(SL, uv + (float2(6.5, 2.5) / nf - 0.5) * step_uv);
      if (n > 7 && n > 2) s += NC.Sample(SL, uv + (float2(7.5, 2.5) / nf - 0.5) * step_uv);
      if (n > 3) s += NC.Sample(SL, uv + (float2(0.5, 3.5) / nf - 0.5) * step_uv);
      if (n > 1 && n > 3) s += NC.Sample(SL, uv + (float2(1.5, 3.5) / nf - 0.5) * step_uv);
      if (n > 2 && n > 3) s += NC.Sample(SL, uv + (float2(2.5, 3.5) / nf - 0.5) * step_uv);
      if (n > 3 && n > 3) s += NC.Sample(SL, uv + (float2(3.5, 3.5) / nf - 0.5) * step_uv);
      if (n > 4 && n > 3) s += NC.Sample(SL, uv + (float2(4.5, 3.5) / nf - 0.5) * step_uv);
      if (n > 5 && n > 3) s += NC.Sample(SL, uv + (float2(5.5, 3.5) / nf - 0.5) * step_uv);
      if (n > 6 && n > 3) s += NC.Sample(SL, uv + (float2(6.5, 3.5) / nf - 0.5) * step_uv);
      if (n > 7 && n > 3) s += NC.Sample(SL, uv + (float2(7.5, 3.5) / nf - 0.5) * step_uv);
      if (n > 4) s += NC.Sample(SL, uv + (float2(0.5, 4.5) / nf - 0.5) * step_uv);
      if (n > 1 && n > 4) s += NC.Sample(SL, uv + (float2(1.5, 4.5) / nf - 0.5) * step_uv);
      if (n > 2 && n > 4) s += NC.Sample(SL, uv + (float2(2.5, 4.5) / nf - 0.5) * step_uv);
      if (n > 3 && n > 4) s += NC.Sample(SL, uv + (float2(3.5, 4.5) / nf - 0.5) * step_uv);
      if (n > 4 && n > 4) s += NC.Sample(SL, uv + (float2(4.5, 4.5) / nf - 0.5) * step_uv);
      if (n > 5 && n > 4) s += NC.Sample(SL, uv + (float2(5.5, 4.5) / nf - 0.5) * step_uv);
      if (n > 6 && n > 4) s += NC.Sample(SL, uv + (float2(6.5, 4.5) / nf - 0.5) * step_uv);
      if (n > 7 && n > 4) s += NC.Sample(SL, uv + (float2(7.5, 4.5) / nf - 0.5) * step_uv);
      if (n > 5) s += NC.Sample(SL, uv + (float2(0.5, 5.5) / nf - 0.5) * step_uv);
      if (n > 1 && n > 5) s += NC.Sample(SL, uv + (float2(1.5, 5.5) / nf - 0.5) * step_uv);
      if (n > 2 && n > 5) s += NC.Sample(SL, uv + (float2(2.5, 5.5) / nf - 0.5) * step_uv);
      if (n > 3 && n > 5) s += NC.Sample(SL, uv + (float2(3.5, 5.5) / nf - 0.5) * step_uv);
      if (n > 4 && n > 5) s += NC.Sample(SL, uv + (float2(4.5, 5.5) / nf - 0.5) * step_uv);
      if (n > 5 && n > 5) s += NC.Sample(SL, uv + (float2(5.5, 5.5) / nf - 0.5) * step_uv);
      if (n > 6 && n > 5) s += NC.Sample(SL, uv + (float2(6.5, 5.5) / nf - 0.5) * step_uv);
      if (n > 7 && n > 5) s += NC.Sample(SL, uv + (float2(7.5, 5.5) / nf - 0.5) * step_uv);
      if (n > 6) s += NC.Sample(SL, uv + (float2(0.5, 6.5) / nf - 0.5) * step_uv);
      if (n > 1 && n > 6) s += NC.Sample(SL, uv + (float2(1.5, 6.5) / nf - 0.5) * step_uv);
      if (n > 2 && n > 6) s += NC.Sample(SL, uv + (float2(2.5, 6.5) / nf - 0.5) * step_uv);
      if (n > 3 && n > 6) s += NC.Sample(SL, uv + (float2(3.5, 6.5) / nf - 0.5) * step_uv);
      if (n > 4 && n > 6) s += NC.Sample(SL, uv + (float2(4.5, 6.5) / nf - 0.5) * step_uv);
      if (n > 5 && n > 6) s += NC.Sample(SL, uv + (float2(5.5, 6.5) / nf - 0.5) * step_uv);
      if (n > 6 && n > 6) s += NC.Sample(SL, uv + (float2(6.5, 6.5) / nf - 0.5) * step_uv);
      if (n > 7 && n > 6) s += NC.Sample(SL, uv + (float2(7.5, 6.5) / nf - 0.5) * step_uv);
      if (n > 7) s += NC.Sample(SL, uv + (float2(0.5, 7.5) / nf - 0.5) * step_uv);
      if (n > 1 && n > 7) s += NC.Sample(SL, uv + (float2(1.5, 7.5) / nf - 0.5) * step_uv);
      if (n > 2 && n > 7) s += NC.Sample(SL, uv + (float2(2.5, 7.5) / nf - 0.5) * step_uv);
      if (n > 3 && n > 7) s += NC.Sample(SL, uv + (float2(3.5, 7.5) / nf - 0.5) * step_uv);
      if (n > 4 && n > 7) s += NC.Sample(SL, uv + (float2(4.5, 7.5) / nf - 0.5) * step_uv);
      if (n > 5 && n > 7) s += NC.Sample(SL, uv + (float2(5.5, 7.5) / nf - 0.5) * step_uv);
      if (n > 6 && n > 7) s += NC.Sample(SL, uv + (float2(6.5, 7.5) / nf - 0.5) * step_uv);
      if (n > 7 && n > 7) s += NC.Sample(SL, uv + (float2(7.5, 7.5) / nf - 0.5) * step_uv);
    c = s / (nf * nf);
  } else {
    float2 p = uv * src - 0.5;
    float2 f = p - floor(p);
    f = saturate((f - 0.5) * k + 0.5);
    c = NC.Sample(SL, (floor(p) + 0.5 + f) / src);
  }
  return float4(c.rgb, 1.0);
}

float4 ps_overlay(FullOut i) : SV_Target0 {
  return NC.Sample(SL, i.uv);
}
