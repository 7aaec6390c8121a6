velto_benchmark(velto_disk_image_bench ${CMAKE_CURRENT_LIST_DIR}/DiskImageBench.cpp velto_foundation)
target_compile_definitions(velto_disk_image_bench PRIVATE
  VELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VELTO_STANDIN_ROOT="${VELTO_STANDIN_ROOT}")
# The attach runs the stand-in tools, so they must be built first.
add_dependencies(velto_disk_image_bench velto_hdiutil velto_md5)
