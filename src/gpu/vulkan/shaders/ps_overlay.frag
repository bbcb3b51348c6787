// The overlay image over the presented picture; its alpha composites it.
#version 450

layout(set = 0, binding = 0) uniform texture2D overlay_image;
layout(set = 1, binding = 0) uniform sampler samplers[8];

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

void main() { out_color = texture(sampler2D(overlay_image, samplers[7]), in_uv); }
