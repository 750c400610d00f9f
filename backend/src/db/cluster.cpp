#include "db/cluster.hpp"

#include <libpq-fe.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace orv::db {

namespace {

std::string tail_of(const fs::path& log) {
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  auto s = ss.str();
  return s.size() > 4000 ? s.substr(s.size() - 4000) : s;
}

// A child process that drops to `uid`/`gid` (when we are root) and runs
// `argv` with stdout/stderr going to `log`.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& log, uid_t uid, gid_t gid,
            bool die_with_parent) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    setsid();
    if (geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    }
    if (die_with_parent) {
      // A crashed service must not leave its database running: the
      // server gets a fast shutdown request when we go away.
      prctl(PR_SET_PDEATHSIG, SIGINT);
      if (getppid() != parent) _exit(1);
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

fs::path postgres_bindir() {
  if (const char* env = std::getenv("ORVANTA_PG_BINDIR")) return env;
  for (const char* v : {"15", "16", "17", "14"}) {
    fs::path p = fs::path("/usr/lib/postgresql") / v / "bin";
    if (fs::exists(p / "postgres")) return p;
  }
  return "/usr/lib/postgresql/15/bin";
}

Cluster::Cluster(fs::path data_dir) : root_(fs::absolute(data_dir)) {
  pgdata_ = root_ / "pg";
  uid_ = geteuid();
  gid_ = getegid();
  if (uid_ == 0) {
    // initdb and postgres refuse to run as root; the cluster belongs to
    // the unprivileged `postgres` system user instead.
    struct passwd* pw = getpwnam("postgres");
    if (!pw) throw std::runtime_error("running as root needs the `postgres` system user");
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
  }
  socket_dir_ = pgdata_;
  // Unix socket paths are limited to about 107 bytes.
  if ((socket_dir_ / ".s.PGSQL.5432").string().size() > 100) {
    socket_dir_ = fs::path("/tmp") / ("orvanta-pg-" + std::to_string(std::hash<std::string>{}(pgdata_.string()) % 1000000007));
  }
}

Cluster::~Cluster() { stop(); }

void Cluster::run_as_owner(const std::vector<std::string>& argv, const fs::path& log) {
  pid_t pid = spawn(argv, log, uid_, gid_, false);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed:\n" + tail_of(log));
}

void Cluster::start() {
  fs::create_directories(root_);
  if (geteuid() == 0) {
    // The postgres user must be able to pass through the folders above its
    // cluster (search permission only; nothing becomes listable).
    for (fs::path p = root_; !p.empty() && p != p.root_path(); p = p.parent_path()) {
      struct stat st{};
      if (stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) chmod(p.c_str(), st.st_mode | S_IXOTH);
    }
  }
  const fs::path bindir = postgres_bindir();
  const fs::path log = root_ / "postgres.log";
  {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      if (geteuid() == 0) fchown(fd, uid_, gid_);
      close(fd);
    }
  }
  if (!fs::exists(pgdata_ / "PG_VERSION")) {
    fs::create_directories(pgdata_);
    if (geteuid() == 0) chown(pgdata_.c_str(), uid_, gid_);
    chmod(pgdata_.c_str(), 0700);
    spdlog::info("creating the database cluster in {}", pgdata_.string());
    run_as_owner({(bindir / "initdb").string(), "-D", pgdata_.string(), "-U", "orvanta", "-A",
                  "trust", "-E", "UTF8", "--locale=C.UTF-8", "--no-instructions"},
                 log);
  }
  if (socket_dir_ != pgdata_) {
    fs::create_directories(socket_dir_);
    if (geteuid() == 0) chown(socket_dir_.c_str(), uid_, gid_);
    chmod(socket_dir_.c_str(), 0700);
  }
  // Another orvanta-backend (a running service, while `operator add` or
  // `seed` is used) may already run this cluster: then share it.
  if (fs::exists(pgdata_ / "postmaster.pid") && PQping((conninfo() + " connect_timeout=2").c_str()) == PQPING_OK) {
    spdlog::info("using the database already running on {}", socket_dir_.string());
    return;
  }
  pid_ = spawn({(bindir / "postgres").string(), "-D", pgdata_.string(), "-k", socket_dir_.string(),
                "-c", "listen_addresses=", "-c", "max_connections=200", "-c",
                "shared_buffers=128MB", "-c", "fsync=on", "-c", "logging_collector=off"},
               log, uid_, gid_, true);
  const std::string info = conninfo() + " connect_timeout=2";
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the database server stopped during start:\n" + tail_of(log));
    }
    if (PQping(info.c_str()) == PQPING_OK) {
      // A server that answers while ours has exited is another service's
      // cluster on the same folder.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("the database in " + pgdata_.string() + " is in use by another process:\n" + tail_of(log));
      }
      spdlog::info("database ready on {}", socket_dir_.string());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop();
  throw std::runtime_error("the database server did not start in time:\n" + tail_of(log));
}

void Cluster::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGINT);  // fast shutdown: roll back open work, checkpoint, exit
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid_, SIGQUIT);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Cluster::conninfo() const {
  return "host=" + socket_dir_.string() + " port=5432 dbname=postgres user=orvanta";
}

}  // namespace orv::db
