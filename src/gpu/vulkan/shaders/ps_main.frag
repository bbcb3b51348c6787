// The game's fragment pipeline: texture functions, alpha test, the doubled
// and fixed blend factors the blend unit cannot express, constant alpha and
// the depth as the game stores it. Built twice: with HM_DUAL the destination
// factor leaves as the second source of dual-source blending.
#version 450
#extension GL_EXT_samplerless_texture_functions : require

layout(push_constant) uniform FragmentBlock {
  vec4 tenv;   // environment colour
  uint flags;  // 1 textured, 2 tcc, 4 doubling, 8 alpha test, 16 clear, 32 constant alpha, 64 atlas
  uint tfn;
  uint afunc;
  uint aref;
  uint amask;
  uint aover;  // low 4 bits: source adjustment, next 4: destination factor
  uint smp;    // sampler index: 4 linear + 2 clamp u + 1 clamp v
  uint aconst;
  vec2 texsz;  // texel space of the vertex u, v
  vec2 unused;
  vec4 sfix;   // second constant colour
  vec4 uvr;    // sprite texel rectangle
} pc;

layout(set = 0, binding = 0) uniform texture2D tex;
layout(set = 1, binding = 0) uniform sampler samplers[8];

layout(location = 0) in vec3 in_uvq;
layout(location = 1) in vec4 in_col;
layout(location = 2) in float in_z;

layout(location = 0, index = 0) out vec4 out_color;
#ifdef HM_DUAL
layout(location = 0, index = 1) out vec4 out_factor;
#endif

// The sampler by a constant index in each branch: indexing the array with a
// push constant is dynamic indexing, which needs a device feature we do not ask for.
vec4 sample_texture(vec2 uv) {
  switch (pc.smp) {
    case 0u: return texture(sampler2D(tex, samplers[0]), uv);
    case 1u: return texture(sampler2D(tex, samplers[1]), uv);
    case 2u: return texture(sampler2D(tex, samplers[2]), uv);
    case 3u: return texture(sampler2D(tex, samplers[3]), uv);
    case 4u: return texture(sampler2D(tex, samplers[4]), uv);
    case 5u: return texture(sampler2D(tex, samplers[5]), uv);
    case 6u: return texture(sampler2D(tex, samplers[6]), uv);
    default: return texture(sampler2D(tex, samplers[7]), uv);
  }
}

bool alpha_passes(uint a8) {
  switch (pc.afunc) {
    case 0u: return false;
    case 2u: return a8 == pc.aref;
    case 3u: return a8 != pc.aref;
    case 4u: return a8 < pc.aref;
    case 5u: return a8 <= pc.aref;
    case 6u: return a8 > pc.aref;
    case 7u: return a8 >= pc.aref;
    default: return true;
  }
}

void main() {
  vec3 rgb = in_col.rgb;
  float a = in_col.a;
  float dfac = 1.0;
  if ((pc.flags & 16u) == 0u) {
    if ((pc.flags & 1u) != 0u) {
      vec2 uv = in_uvq.xy / in_uvq.z / pc.texsz;
      if ((pc.flags & 64u) != 0u) {
        // Half a texel of the game's texture, or one and a half of a larger replacement.
        vec2 ins = min(0.5 / pc.texsz, 1.5 / vec2(textureSize(tex, 0)));
        vec2 lo = pc.uvr.xy / pc.texsz + ins;
        vec2 hi = pc.uvr.zw / pc.texsz - ins;
        uv = clamp(uv, lo, max(hi, lo));
      }
      vec4 t = sample_texture(uv);
      vec3 vc = in_col.rgb;
      float va = in_col.a;
      bool tcc = (pc.flags & 2u) != 0u;
      if (pc.tfn == 0u) {
        rgb = t.rgb * vc;
        if ((pc.flags & 4u) != 0u) rgb = min(rgb * 2.0, vec3(1.0));
        a = tcc ? t.a * va : va;
      } else if (pc.tfn == 1u) {
        rgb = tcc ? t.rgb * t.a + vc * (1.0 - t.a) : t.rgb;
        a = va;
      } else if (pc.tfn == 2u) {
        rgb = vc * (1.0 - t.rgb) + pc.tenv.rgb * t.rgb;
        a = tcc ? t.a * va : va;
      } else if (pc.tfn == 3u) {
        rgb = t.rgb;
        a = tcc ? t.a : va;
      } else {
        rgb = min(vc + t.rgb, vec3(1.0));
        a = tcc ? t.a * va : va;
      }
    }
    if ((pc.flags & 8u) != 0u) {
      uint a8 = uint(floor(a * 255.0 + 0.5)) & pc.amask;
      if (!alpha_passes(a8)) discard;
    }
    uint dst_adj = (pc.aover >> 4) & 15u;
    uint src_adj = pc.aover & 15u;
    float twice = min(1.0, 2.0 * a);
    float twice_inv = min(1.0, 2.0 * (1.0 - a));
    if (dst_adj == 1u) dfac = twice;
    else if (dst_adj == 2u) dfac = twice_inv;
    if (src_adj == 3u) rgb *= pc.sfix.rgb;
    else if (src_adj == 4u) rgb *= twice;
    else if (src_adj == 5u) rgb *= twice_inv;
    else if (src_adj == 1u) a = twice;
    else if (src_adj == 2u) a = 1.0 - twice_inv;
    if ((pc.flags & 32u) != 0u) a = float(pc.aconst) / 255.0;
  }
  out_color = vec4(rgb, a);
#ifdef HM_DUAL
  out_factor = vec4(0.0, 0.0, 0.0, dfac);
#endif
  gl_FragDepth = floor(clamp(in_z, 0.0, 65535.0)) / 65535.0;
}
