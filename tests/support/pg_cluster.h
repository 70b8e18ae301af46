#pragma once
// A throwaway PostgreSQL server for the tests: initdb into a temporary folder, a Unix
// socket in that folder only (no TCP), a port free on this machine, stopped and removed
// at the end. Run as root, the server runs as `nobody` (PostgreSQL refuses root). Where
// Debian's postgresql package is not installed, Start says why and the test skips.

#include <string>

class PgCluster {
 public:
  PgCluster() = default;
  ~PgCluster() { Remove(); }
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // Makes and starts the cluster. "" or why it cannot be had.
  std::string Start();
  // Stops the server at once (as a crash or a pulled cable does), and starts it again.
  bool Stop();
  bool Restart();
  // The URI of the cluster's "postgres" database as the superuser "r5x", who needs no
  // password on the private socket; and the same for a role that needs its password.
  std::string Uri() const;
  std::string UriAs(const std::string& user) const;
  // Runs SQL as the superuser through psql; false when it fails.
  bool Sql(const std::string& sql) const;
  const std::string& folder() const { return folder_; }

 private:
  void Remove();
  int RunAsOwner(const std::string& command) const;
  std::string bin_;
  std::string folder_;  // holds data/, the socket and the server's log
  int port_ = 0;
  bool running_ = false;
};
