# The program as shipped, run end to end on the bundled demo disc.
if(NOT HM_NATIVE)
  add_test(NAME win.e2e_demo
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/demo_run.sh ${CMAKE_BINARY_DIR}/dist ${CMAKE_BINARY_DIR}/demo/demo.iso
            ${CMAKE_BINARY_DIR}/tests/e2e_demo)
endif()
