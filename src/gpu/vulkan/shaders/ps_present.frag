// A source scaled into the window: point (0), sharp bilinear (1), bilinear
// (2) or the reduction average (3). p0 = (mode, k, source width, height).
#version 450

layout(push_constant) uniform FullBlock {
  vec4 p0;
} pc;

layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 1, binding = 0) uniform sampler samplers[8];

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

const int kPoint = 3;   // nearest, clamped
const int kLinear = 7;  // linear, clamped

void main() {
  float mode = pc.p0.x;
  float k = pc.p0.y;
  vec2 src = pc.p0.zw;
  vec2 uv = in_uv;
  vec4 c;
  if (mode == 0.0) {
    c = texture(sampler2D(source, samplers[kPoint]), uv);
  } else if (mode == 2.0) {
    c = texture(sampler2D(source, samplers[kLinear]), uv);
  } else if (mode == 3.0) {
    int n = clamp(int(ceil(k)), 2, 8);
    vec2 step_uv = k / src;
    c = vec4(0.0);
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) {
        vec2 at = uv + ((vec2(x, y) + 0.5) / float(n) - 0.5) * step_uv;
        c += texture(sampler2D(source, samplers[kLinear]), at);
      }
    c /= float(n * n);
  } else {
    vec2 p = uv * src - 0.5;
    vec2 f = clamp((fract(p) - 0.5) * k + 0.5, 0.0, 1.0);
    c = texture(sampler2D(source, samplers[kLinear]), (floor(p) + 0.5 + f) / src);
  }
  out_color = vec4(c.rgb, 1.0);
}
