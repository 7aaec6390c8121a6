velto_benchmark(velto_payload_install_bench ${CMAKE_CURRENT_LIST_DIR}/PayloadInstallBench.cpp
  velto_actions velto_engine velto_payload velto_foundation)
target_compile_definitions(velto_payload_install_bench PRIVATE
  VELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VELTO_STANDIN_ROOT="${VELTO_STANDIN_ROOT}")
# The install attaches its image through the stand-in tools.
add_dependencies(velto_payload_install_bench velto_hdiutil velto_md5)
