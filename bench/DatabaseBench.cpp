// Recording 1,000 payloads with their key/value data in one collection through
// the database interface, against the same rows inserted with prepared SQLite
// statements in one transaction. The interface compiles every statement anew,
// opens its transaction by itself and refreshes the backup at the close; the
// ratio of the two says what that costs.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "platform/SystemRoot.h"

namespace {

constexpr int kPayloads = 1000;
constexpr int kKeysPerPayload = 3;

std::string gRoot;

std::string VuskFolder() { return gRoot + "/Library/Application Support/Velto/vusk"; }

// A new, empty "vusk.db" with its schema.
void FreshDatabase() {
  std::filesystem::remove_all(gRoot + "/Library/Application Support/Velto");
  vuskiSession* session = nullptr;
  if (vuskOpenSession(&session) != kVuskStatusSuccess || vuskCloseSession(session) != 0) {
    std::fprintf(stderr, "cannot make the database\n");
    std::exit(1);
  }
}

std::string Code(int i) { return "com.example.payload." + std::to_string(i); }
std::string Key(int k) { return "key" + std::to_string(k); }
std::string Value(int i, int k) {
  return "value of " + Key(k) + " for payload " + std::to_string(i);
}

void BM_ThroughTheInterface(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    FreshDatabase();
    state.ResumeTiming();
    vuskiSession* session = nullptr;
    vuskStatus status = vuskOpenSession(&session);
    status |= vuskAddCollection(session, "collection", Code(0).c_str());
    for (int i = 0; i < kPayloads; ++i) {
      std::string code = Code(i);
      status |= vuskAddPayload(session, "collection", code.c_str(), "family", "Product Name",
                               "1.0.0", "signature", nullptr, nullptr);
      for (int k = 0; k < kKeysPerPayload; ++k)
        status |= vuskSetPayloadData(session, code.c_str(), 5, Key(k).c_str(), Value(i, k).c_str());
    }
    status |= vuskCloseSession(session);
    if (status != kVuskStatusSuccess) state.SkipWithError("interface call failed");
  }
  state.SetItemsProcessed(state.iterations() * kPayloads);
}

void BM_RawPreparedStatements(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    FreshDatabase();
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open((VuskFolder() + "/vusk.db").c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *collection, *payload, *link, *data;
    sqlite3_prepare_v2(db,
                       "INSERT INTO nolt_collection (collectionID, collectionPayloadID, "
                       "tsInstalled, tsModified) VALUES (?, ?, ?, ?)",
                       -1, &collection, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO nolt_payload (payloadID, productFamily, "
                       "productName, version, signature) VALUES (?, ?, ?, ?, ?)",
                       -1, &payload, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO nolt_collection_payload (collectionID, payloadID, "
                       "installState, tsInstalled) VALUES (?, ?, 0, ?)",
                       -1, &link, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO payload_data (payloadID, domain, key, value) "
                       "VALUES (?, 5, ?, ?)",
                       -1, &data, nullptr);
    bool ok = true;
    auto run = [&](sqlite3_stmt* statement) {
      ok = ok && sqlite3_step(statement) == SQLITE_DONE;
      sqlite3_reset(statement);
    };
    long now = static_cast<long>(time(nullptr));
    std::string first = Code(0);
    sqlite3_bind_text(collection, 1, "collection", -1, SQLITE_STATIC);
    sqlite3_bind_text(collection, 2, first.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(collection, 3, now);
    sqlite3_bind_int64(collection, 4, now);
    run(collection);
    for (int i = 0; i < kPayloads; ++i) {
      std::string code = Code(i);
      sqlite3_bind_text(payload, 1, code.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(payload, 2, "family", -1, SQLITE_STATIC);
      sqlite3_bind_text(payload, 3, "Product Name", -1, SQLITE_STATIC);
      sqlite3_bind_text(payload, 4, "1.0.0", -1, SQLITE_STATIC);
      sqlite3_bind_text(payload, 5, "signature", -1, SQLITE_STATIC);
      run(payload);
      sqlite3_bind_text(link, 1, "collection", -1, SQLITE_STATIC);
      sqlite3_bind_text(link, 2, code.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(link, 3, now);
      run(link);
      for (int k = 0; k < kKeysPerPayload; ++k) {
        std::string key = Key(k), value = Value(i, k);
        sqlite3_bind_text(data, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(data, 2, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(data, 3, value.c_str(), -1, SQLITE_TRANSIENT);
        run(data);
      }
    }
    for (sqlite3_stmt* statement : {collection, payload, link, data}) sqlite3_finalize(statement);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) state.SkipWithError("raw statement failed");
  }
  state.SetItemsProcessed(state.iterations() * kPayloads);
}

BENCHMARK(BM_ThroughTheInterface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPreparedStatements)->Unit(benchmark::kMillisecond);

// Prints the ratio of the two after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto api = times_.find("BM_ThroughTheInterface");
    auto raw = times_.find("BM_RawPreparedStatements");
    if (api != times_.end() && raw != times_.end() && raw->second.first > 0 &&
        raw->second.second > 0)
      std::printf("ratio interface / raw statements: %.2f real time, %.2f CPU time\n",
                  api->second.first / raw->second.first, api->second.second / raw->second.second);
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;  // real, CPU
};

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/velto-dbbench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  gRoot = pattern;
  std::filesystem::create_directories(gRoot + "/Library/Application Support");
  platform::SystemRoot::SetForTesting(gRoot);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(gRoot);
  return 0;
}
