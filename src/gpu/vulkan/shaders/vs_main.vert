// Draw vertices: native pixels of the target (origin top-left, y down) to
// clip space; u·q, v·q and q go on for the perspective divide per fragment.
#version 450

layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec3 in_uvq;
layout(location = 2) in vec4 in_col;

layout(push_constant) uniform VertexBlock {
  layout(offset = 96) vec2 fbsz;  // native size of the target
} pv;

layout(location = 0) out vec3 out_uvq;
layout(location = 1) out vec4 out_col;
layout(location = 2) out float out_z;

void main() {
  gl_Position = vec4(in_pos.x * 2.0 / pv.fbsz.x - 1.0, in_pos.y * 2.0 / pv.fbsz.y - 1.0, 0.5, 1.0);
  out_uvq = vec3(in_uvq.x * in_uvq.z, in_uvq.y * in_uvq.z, in_uvq.z);
  out_col = in_col;
  out_z = in_pos.z;
}
