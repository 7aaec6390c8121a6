# Needs a display: run it as  xvfb-run -a build/bench/wizard_bridge_bench
velto_benchmark(wizard_bridge_bench WizardBridgeBench.cpp velto_wizard)
target_compile_definitions(wizard_bridge_bench PRIVATE VELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
