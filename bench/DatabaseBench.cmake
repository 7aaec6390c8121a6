velto_benchmark(database_bench DatabaseBench.cpp velto_database SQLite::SQLite3)
