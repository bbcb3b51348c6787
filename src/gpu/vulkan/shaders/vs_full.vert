// Full-screen passes: one triangle over the whole viewport from the vertex
// index, uv (0,0), (2,0), (0,2).
#version 450

layout(location = 0) out vec2 out_uv;

void main() {
  float u = float((gl_VertexIndex & 1) * 2);
  float v = float(gl_VertexIndex & 2);
  out_uv = vec2(u, v);
  gl_Position = vec4(2.0 * u - 1.0, 2.0 * v - 1.0, 0.5, 1.0);
}
