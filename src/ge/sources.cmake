hm_sources(
  PORTABLE
    ge_state.cpp
    gpu_targets.cpp
    res_scale.cpp
    vertex_decode.cpp
)
