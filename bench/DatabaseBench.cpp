// Recording 1,000 payloads with their key/value data in one collection through
// the database interface, against the same rows inserted with prepared SQLite
// statements in one transaction, round by round. The interface opens its
// transaction by itself, keeps its statements compiled per connection and
// refreshes the backup at the close; the ratio of the two says what that costs.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "platform/SystemRoot.h"

namespace {

constexpr int kPayloads = 1000;
constexpr int kKeysPerPayload = 3;

// Stands before the database paths used here. main must set it before a benchmark runs: while it
// is empty, FreshDatabase would delete the Velto folder under the real /Library.
std::string gRoot;

std::string VuskFolder() { return gRoot + "/Library/Application Support/Velto/vusk"; }

// A new, empty "vusk.db" with its schema.
void FreshDatabase() {
  std::filesystem::remove_all(gRoot + "/Library/Application Support/Velto");
  // Opening and closing a session makes the file and its tables, which RawPreparedStatements needs
  // because it only inserts. A set-up cannot report failure to RunPaired, so a failure ends the
  // process.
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

// Each status is OR-ed into one, so a failure anywhere sticks without an early exit; the
// comparison at the end relies on success being 0. The close lies inside the timed run, so its
// work counts.
bool ThroughTheInterface() {
  vuskiSession* session = nullptr;
  vuskStatus status = vuskOpenSession(&session);
  status |= vuskAddCollection(session, "collection", Code(0).c_str());
  for (int i = 0; i < kPayloads; ++i) {
    std::string code = Code(i);
    status |= vuskAddPayload(session, "collection", code.c_str(), "family", "Product Name", "1.0.0",
                             "signature", nullptr, nullptr);
    // The 5 must match the domain in the payload_data insert of RawPreparedStatements, or the two
    // sides would store different rows.
    for (int k = 0; k < kKeysPerPayload; ++k)
      status |= vuskSetPayloadData(session, code.c_str(), 5, Key(k).c_str(), Value(i, k).c_str());
  }
  status |= vuskCloseSession(session);
  return status == kVuskStatusSuccess;
}

// Writes 5,001 rows: one collection, then for each of the 1,000 payloads its own row, one link and
// three data rows.
bool RawPreparedStatements() {
  sqlite3* db = nullptr;
  sqlite3_open((VuskFolder() + "/vusk.db").c_str(), &db);
  // Without this, each insert would be a transaction of its own, with its own commit.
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
  // After a first failure the && keeps later steps from running. The reset has to follow each
  // step, because SQLite refuses new bindings on a statement that was stepped and not reset.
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
    // SQLITE_TRANSIENT makes SQLite copy the text, since code dies at the end of each pass while
    // the binding stays; the literals outlive the statement and need no copy.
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
  // sqlite3_close refuses a connection that still has unfinalized statements, so this comes first.
  // When ok is false the COMMIT is skipped and the close rolls the transaction back.
  for (sqlite3_stmt* statement : {collection, payload, link, data}) sqlite3_finalize(statement);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

void BM_RecordPayloads(benchmark::State& state) {
  bench_support::RunPaired(state, {FreshDatabase, ThroughTheInterface},
                           {FreshDatabase, RawPreparedStatements});
  state.SetItemsProcessed(state.iterations() * kPayloads);
}

// With no fixed count, the library chooses the number of rounds and may call the function several
// times.
BENCHMARK(BM_RecordPayloads)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/velto-dbbench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  gRoot = pattern;
  std::filesystem::create_directories(gRoot + "/Library/Application Support");
  // Has to be the same folder as gRoot, because the raw side opens by path the file that the
  // interface makes.
  platform::SystemRoot::SetForTesting(gRoot);
  benchmark::Initialize(&argc, argv);
  bench_support::RunWithRatios();
  std::filesystem::remove_all(gRoot);
  return 0;
}
