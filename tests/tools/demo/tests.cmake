# The demo's server root against its configuration: every named file is there,
# icons load, and the stamped versions are the configured ones.
if(NOT RUV_WITH_GUI)
  return()
endif()
ruv_test(test_tools_demo_server
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DemoServerTest.cpp
  DEPS ruv_config_binding ruv_provisioning_version ruv_platform_graphics
  ENV "RUV_DEMO_SERVER_ROOT=$<TARGET_PROPERTY:demo_server,RUV_SERVER_ROOT>")
add_dependencies(test_tools_demo_server demo_server)

# tools/demo.sh itself, run headless on a copy of its tree with this build's
# launcher and server root. The demo serves on port 8765, which the launcher must
# find in its built-in URL template.
if(TARGET ruv_virad AND RUV_URL_TEMPLATES MATCHES "^http://127\\.0\\.0\\.1:8765/")
  ruv_test(test_tools_demo_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DemoRunTest.cpp
    DEPS ruv_test_support
    ENV "RUV_DEMO_LAUNCHER=$<TARGET_FILE:ruv_virad>"
        "RUV_DEMO_SERVER_ROOT=$<TARGET_PROPERTY:demo_server,RUV_SERVER_ROOT>"
        "RUV_DEMO_PORT=8765"
    TIMEOUT 300)
  add_dependencies(test_tools_demo_run ruv_virad demo_server)
  set_tests_properties(test_tools_demo_run PROPERTIES RESOURCE_LOCK download_port)
endif()
