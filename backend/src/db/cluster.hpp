#pragma once
// The embedded PostgreSQL cluster kept inside the data folder: created on
// first start, started on a Unix socket with the service, stopped with it.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::db {

class Cluster {
public:
  explicit Cluster(std::filesystem::path data_dir);
  ~Cluster();
  // initdb when needed, then start the server and wait until it accepts
  // connections. Throws with the server's log on failure.
  void start();
  void stop();
  // libpq connection string for the running cluster.
  std::string conninfo() const;
  std::string socket_dir() const { return socket_dir_.string(); }

private:
  void run_as_owner(const std::vector<std::string>& argv, const std::filesystem::path& log);
  std::filesystem::path root_, pgdata_, socket_dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t pid_ = -1;
};

// The PostgreSQL programs' folder (initdb, postgres).
std::filesystem::path postgres_bindir();

}  // namespace orv::db
