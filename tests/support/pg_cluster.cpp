#include "support/pg_cluster.h"

#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
std::string ServerBin() {
  glob_t found{};
  std::string bin;
  if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    bin = found.gl_pathv[found.gl_pathc - 1];  // the newest
    bin.erase(bin.rfind('/'));
  }
  ::globfree(&found);
  return bin;
}

// A TCP port nothing listens on now: it names the socket file (.s.PGSQL.PORT), so two
// clusters of parallel tests never share one.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port != 0 ? port : 15432 + ::getpid() % 1000;
}

// `text` as one shell word.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
}  // namespace

int PgCluster::RunAsOwner(const std::string& command) const {
  const std::string line =
      ::geteuid() == 0 ? "runuser -u nobody -- sh -c " + Quoted(command) : command;
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PgCluster::Start() {
  bin_ = ServerBin();
  if (bin_.empty()) return "the PostgreSQL server is not installed (Debian package postgresql)";
  if (::geteuid() == 0 && ::getpwnam("nobody") == nullptr) {
    return "running as root, and there is no user nobody to run the PostgreSQL server as";
  }
  char pattern[] = "/tmp/r5x-pg-XXXXXX";
  if (!::mkdtemp(pattern)) return "no temporary folder for the PostgreSQL cluster";
  folder_ = pattern;
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      return "cannot give the cluster's folder to nobody";
    }
  }
  port_ = FreePort();
  const std::string data = folder_ + "/data";
  if (RunAsOwner(bin_ + "/initdb --no-sync -A trust -U r5x -D " + data + " >" + folder_ +
                 "/initdb.log 2>&1") != 0) {
    return "initdb failed (see " + folder_ + "/initdb.log)";
  }
  // Password roles are asked for theirs even on the private socket.
  std::ofstream(data + "/pg_hba.conf") << "local all bench scram-sha-256\nlocal all all trust\n";
  if (!Restart()) return "the PostgreSQL server did not start (see " + folder_ + "/server.log)";
  return {};
}

bool PgCluster::Restart() {
  const std::string options =
      "-c listen_addresses= -k " + folder_ + " -p " + std::to_string(port_) + " -c fsync=off";
  running_ = RunAsOwner(bin_ + "/pg_ctl -D " + folder_ + "/data -w -t 60 -l " + folder_ +
                        "/server.log -o \"" + options + "\" start >/dev/null 2>&1") == 0;
  return running_;
}

bool PgCluster::Stop() {
  const bool stopped = RunAsOwner(bin_ + "/pg_ctl -D " + folder_ +
                                  "/data -w -m immediate stop >/dev/null 2>&1") == 0;
  running_ = running_ && !stopped;
  return stopped;
}

std::string PgCluster::UriAs(const std::string& user) const {
  // The socket's folder as host, percent-encoded in the URI.
  std::string host;
  for (const char c : folder_) host += c == '/' ? std::string("%2F") : std::string(1, c);
  return "postgresql://" + user + "@" + host + ":" + std::to_string(port_) + "/postgres";
}

std::string PgCluster::Uri() const { return UriAs("r5x"); }

bool PgCluster::Sql(const std::string& sql) const {
  const std::string command = bin_ + "/psql -q -X -v ON_ERROR_STOP=1 -d " + Quoted(Uri()) + " -c " +
                              Quoted(sql) + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void PgCluster::Remove() {
  if (running_) Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}
