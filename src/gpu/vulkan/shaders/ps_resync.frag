// Native colour and depth, each native pixel replicated into its N x N block.
#version 450
#extension GL_EXT_samplerless_texture_functions : require

layout(push_constant) uniform FullBlock {
  vec4 p0;  // x: N
} pc;

layout(set = 0, binding = 0) uniform texture2D native_color;
layout(set = 0, binding = 1) uniform texture2D native_depth;

layout(location = 0) out vec4 out_color;

void main() {
  uint n = uint(pc.p0.x);
  ivec2 src = ivec2(uvec2(gl_FragCoord.xy) / n);
  out_color = texelFetch(native_color, src, 0);
  gl_FragDepth = texelFetch(native_depth, src, 0).r;
}
