// N x N box average of the source (read-back and capture ring).
#version 450
#extension GL_EXT_samplerless_texture_functions : require

layout(push_constant) uniform FullBlock {
  vec4 p0;  // x: N
} pc;

layout(set = 0, binding = 0) uniform texture2D source;

layout(location = 0) out vec4 out_color;

void main() {
  int n = clamp(int(pc.p0.x), 1, 8);
  ivec2 base = ivec2(gl_FragCoord.xy) * n;
  ivec2 last = textureSize(source, 0) - 1;  // a smaller source repeats its edge
  vec4 sum = vec4(0.0);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) sum += texelFetch(source, min(base + ivec2(x, y), last), 0);
  out_color = sum / float(n * n);
}
